#pragma once
// Strict decoding of the daemon's texts: one JSON document per text, and the
// first invalid UTF-8 sequence described the way error messages show it.

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tembrix::daemon_link {

// Exactly one JSON document, white space around it allowed, nested no deeper
// than base::json_nesting_limit. The error is the parser's message, which names line and
// column, or one in the same form for nesting beyond the limit.
std::expected<nlohmann::json, std::string> parse_json_document(std::string_view text);

// std::nullopt when `bytes` is valid UTF-8, else e.g. "invalid utf-8 sequence
// of 1 bytes from index 5", or "incomplete utf-8 byte sequence from index 5"
// when the text ends inside a sequence.
std::optional<std::string> describe_invalid_utf8(std::string_view bytes);

}  // namespace tembrix::daemon_link
