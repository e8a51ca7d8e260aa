#pragma once
// The wire form of one bridge call and its answer. A call travels as
// encodeURIComponent(JSON text) in the X-Ipc request header (never in a body,
// which WebKit cannot hand over safely); the answer is a small JSON envelope.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tembrix::webview {

inline constexpr const char* ipc_scheme = "tembrix-ipc";
inline constexpr const char* ipc_header = "X-Ipc";
// Larger calls are refused before they are decoded.
inline constexpr std::size_t max_ipc_header_bytes = 8 * 1024 * 1024;
// The most a caller without rights may send; its call is refused anyway.
inline constexpr std::size_t max_refused_ipc_header_bytes = 64 * 1024;

// One request that reached the bridge scheme.
struct IpcRequest {
  std::string origin;                 // the Origin header; empty when absent
  std::optional<std::string> header;  // the X-Ipc header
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
std::expected<IpcCall, std::string> decode_ipc_header(std::string_view header);

std::string encode_ok(const nlohmann::ordered_json& value);
std::string encode_error(std::string_view message);

}  // namespace tembrix::webview
