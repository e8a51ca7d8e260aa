/*
 * Turns the percent-encoded text of one bridge call into an IpcCall, and the result of a call into
 * the JSON envelope that answers it. decode_ipc_call checks size, escapes, UTF-8 and nesting
 * before it parses, and the first failure ends the work with an error that starts "invalid IPC
 * call: ". No state is kept between calls.
 */
#include "webview/ipc_envelope.h"

#include <algorithm>
#include <cctype>

#include "base/text.h"

namespace tembrix::webview {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Characters outside an escape are copied as they stand, '+' included, so text without a '%' comes
// back unchanged.
std::expected<std::string, std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Two characters must follow the '%': for "%4", 0 + 2 >= 2 refuses it, while "%7B" passes and
    // gives 7 * 16 + 11 = 123, '{'.
    if (i + 2 >= text.size()) return std::unexpected("truncated percent escape");
    const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::unexpected("bad percent escape");
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::expected<IpcCall, std::string> decode_ipc_call(std::string_view encoded) {
  if (encoded.size() > max_ipc_call_bytes) return std::unexpected("invalid IPC call: too large");
  auto text = percent_decode(encoded);
  if (!text) return std::unexpected("invalid IPC call: " + text.error());
  if (!base::is_valid_utf8(*text)) return std::unexpected("invalid IPC call: not UTF-8");
  if (base::json_nesting_beyond(*text)) return std::unexpected("invalid IPC call: nested too deeply");
  // With exceptions off, a syntax error yields a discarded value, which the next line turns into
  // an error.
  auto parsed = nlohmann::ordered_json::parse(*text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::unexpected("invalid IPC call: not a JSON object");
  auto cmd = parsed.find("cmd");
  if (cmd == parsed.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
    return std::unexpected("invalid IPC call: no command");

  IpcCall call;
  call.command = cmd->get<std::string>();
  auto bytes = parsed.find("bytes");
  call.raw_bytes = bytes != parsed.end() && bytes->is_boolean() && bytes->get<bool>();
  if (!call.raw_bytes) {
    auto args = parsed.find("args");
    // Missing args become {}; with raw bytes they stay null.
    call.args = args == parsed.end() ? nlohmann::ordered_json::object() : *args;
  }
  auto page = parsed.find("page");
  if (page != parsed.end() && page->is_string()) {
    const auto& token = page->get_ref<const std::string&>();
    const bool hex =
        std::all_of(token.begin(), token.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    // An identity that fails either test leaves page empty and the call still goes through.
    if (hex && token.size() <= max_page_token_chars) call.page = token;
  }
  return call;
}

std::string encode_ok(const nlohmann::ordered_json& value) {
  nlohmann::ordered_json envelope = {{"ok", true}, {"value", value}};
  // The default handler would throw on invalid UTF-8 inside a string; replace writes U+FFFD
  // instead.
  return envelope.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string encode_error(std::string_view message) {
  nlohmann::ordered_json envelope = {{"ok", false}, {"error", base::lossy_utf8(message)}};
  return envelope.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tembrix::webview
