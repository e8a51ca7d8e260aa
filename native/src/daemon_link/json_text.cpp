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

}  // namespace

std::expected<nlohmann::json, std::string> parse_json_document(std::string_view text) {
  try {
    return nlohmann::json::parse(text);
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
