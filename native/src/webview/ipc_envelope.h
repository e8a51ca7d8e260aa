#pragma once
// The wire form of one bridge call and its answer. A call travels as
// encodeURIComponent(JSON text), posted by the bridge relay to the program's
// message handler together with the calling document's origin; the answer is
// a small JSON envelope.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tembrix::webview {

// The program's message handler, and the script world that alone can reach
// it: the relay's, never a page's.
inline constexpr const char* ipc_message_handler = "tembrixIpc";
inline constexpr const char* ipc_script_world = "tembrix-bridge";
// What a refused caller's bridge is told instead of an answer.
inline constexpr const char* ipc_refused = "refused";
// Larger calls are refused before they are decoded.
inline constexpr std::size_t max_ipc_call_bytes = 8 * 1024 * 1024;
// The most a caller without rights may send; its call is refused anyway.
inline constexpr std::size_t max_refused_ipc_call_bytes = 64 * 1024;

// One call that reached the program.
struct IpcRequest {
  std::string origin;               // the calling document's origin, as the relay read it
  std::optional<std::string> call;  // the call's text; none when the message had none
};

struct IpcCall {
  std::string command;
  nlohmann::ordered_json args;  // null when the page passed bytes
  bool raw_bytes = false;
  // The calling document's own random identity (hex), chosen by its bridge
  // when it was injected; empty when the caller sent none.
  std::string page;
};

// Longer page identities are ignored.
inline constexpr std::size_t max_page_token_chars = 64;

std::expected<std::string, std::string> percent_decode(std::string_view text);
std::expected<IpcCall, std::string> decode_ipc_call(std::string_view encoded);

std::string encode_ok(const nlohmann::ordered_json& value);
std::string encode_error(std::string_view message);

}  // namespace tembrix::webview
