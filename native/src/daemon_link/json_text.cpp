#include "daemon_link/json_text.h"

#include <algorithm>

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

// Nesting beyond the limit, named the way the parser names a position.
// Parsing and freeing a document do not recurse, so the check can come after.
std::optional<std::string> too_deep(std::string_view text) {
  const auto at = base::json_nesting_beyond(text);
  if (!at) return std::nullopt;
  const std::string_view before = text.substr(0, *at);
  const size_t line_start = before.rfind('\n') + 1;  // 0 on the first line
  const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  return base::format("parse error at line {}, column {}: nesting deeper than {} levels", line, *at - line_start + 1,
                      base::json_nesting_limit);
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
