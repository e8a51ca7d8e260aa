#include "daemon_link/json_text.h"

#include "base/format.h"
#include "base/text.h"

namespace tembrix::daemon_link {
namespace {

// nlohmann's what() starts with "[json.exception.parse_error.101] "; the rest
// is the message a reader needs.
std::string without_exception_tag(std::string_view what) {
  if (what.starts_with("[json.exception.")) {
    const auto end = what.find("] ");
    if (end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

// Where, in a text the parser has accepted, the nesting first goes past the
// limit, as the parser names positions; std::nullopt when it never does.
// Parsing and freeing a document do not recurse, so the check can come after.
std::optional<std::string> too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false, escaped = false;
  size_t line = 1, line_start = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '\n') {
      ++line;
      line_start = at + 1;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if ((c == '[' || c == '{') && ++depth > json_nesting_limit) {
      return base::format("parse error at line {}, column {}: nesting deeper than {} levels", line, at - line_start + 1,
                          json_nesting_limit);
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<nlohmann::json, std::string> parse_json_document(std::string_view text) {
  try {
    auto document = nlohmann::json::parse(text);
    if (auto fault = too_deep(text)) return std::unexpected(std::move(*fault));
    return document;
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(without_exception_tag(error.what()));
  }
}

std::optional<std::string> describe_invalid_utf8(std::string_view bytes) {
  const auto fault = base::first_invalid_utf8(bytes);
  if (!fault) return std::nullopt;
  if (!fault->length) return base::format("incomplete utf-8 byte sequence from index {}", fault->at);
  return base::format("invalid utf-8 sequence of {} bytes from index {}", *fault->length, fault->at);
}

}  // namespace tembrix::daemon_link
