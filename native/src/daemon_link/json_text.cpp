#include "daemon_link/json_text.h"

#include "base/format.h"

namespace daemon_link {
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

struct Utf8Fault {
  size_t at;
  std::optional<size_t> length;  // std::nullopt: the text ends inside the sequence
};

std::optional<Utf8Fault> first_utf8_fault(std::string_view s) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  for (size_t at = 0; at < s.size();) {
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
      ++at;
      continue;
    }
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    } else {
      return Utf8Fault{at, 1};
    }
    for (size_t k = 1; k <= need; ++k) {
      if (at + k >= s.size()) return Utf8Fault{at, std::nullopt};
      const unsigned char c = byte(at + k);
      if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return Utf8Fault{at, k};
    }
    at += need + 1;
  }
  return std::nullopt;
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
  const auto fault = first_utf8_fault(bytes);
  if (!fault) return std::nullopt;
  if (!fault->length) return base::format("incomplete utf-8 byte sequence from index {}", fault->at);
  return base::format("invalid utf-8 sequence of {} bytes from index {}", *fault->length, fault->at);
}

}  // namespace daemon_link
