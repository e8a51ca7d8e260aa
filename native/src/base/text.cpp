/*
 * Checks, repairs, quotes and compares text, working on bytes. sequence_length is the one judge of
 * UTF-8: first_invalid_utf8 stops at the first fault it reports, while lossy_utf8 replaces the
 * fault and goes on, so the two agree on what is invalid. The remaining functions are independent
 * scans that build new strings, except trim, whose result is a view into the caller's text.
 */
#include "base/text.h"

#include <glib.h>

#include <cstdio>

namespace tembrix::base {

namespace {

// Length of the valid UTF-8 sequence at `at`, or 0 with `bad` set to the
// length of the maximal invalid subpart to replace (at least 1) and
// `truncated` telling whether the text ended inside the sequence.
size_t sequence_length(std::string_view s, size_t at, size_t& bad, bool& truncated) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  bad = 1;
  truncated = false;
  if (lead < 0x80) return 1;
  size_t need;
  // These bounds hold for the first continuation byte only; later ones may be anything from 80 to
  // BF. The narrowed cases exclude overlong forms, surrogates and values above U+10FFFF.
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
    return 0;
  }
  // On failure, k counts the lead and the continuation bytes accepted so far. F0 9F 41 fails at k
  // = 2, so two bytes are replaced and 41 is left for the next call.
  for (size_t k = 1; k <= need; ++k) {
    if (at + k >= s.size()) {
      bad = k;
      truncated = true;
      return 0;
    }
    const unsigned char c = byte(at + k);
    const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (c < min || c > max) {
      bad = k;
      return 0;
    }
  }
  return need + 1;
}

}  // namespace

std::optional<Utf8Fault> first_invalid_utf8(std::string_view bytes) {
  size_t bad = 0;
  bool truncated = false;
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = sequence_length(bytes, at, bad, truncated);
    // A cut-off sequence carries no length, which sets it apart from a wrong byte: "a" followed by
    // E2 82 gives offset 1 and nullopt.
    if (n == 0) return Utf8Fault{at, truncated ? std::nullopt : std::optional<size_t>(bad)};
    at += n;
  }
  return std::nullopt;
}

bool is_valid_utf8(std::string_view bytes) { return !first_invalid_utf8(bytes); }

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t bad = 0;
  bool truncated = false;
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = sequence_length(bytes, at, bad, truncated);
    if (n) {
      out.append(bytes.substr(at, n));
      at += n;
    } else {
      out.append("\xEF\xBF\xBD");
      // `bad` is at least 1, so the loop always advances.
      at += bad;
    }
  }
  return out;
}

std::string js_string_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
          // U+2028 and U+2029, E2 80 A8 and E2 80 A9 in UTF-8, end a line in older JavaScript and
          // would break the literal.
          out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
          // The loop's own increment skips the third byte.
          i += 2;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view space = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(space);
  // Text of nothing but white space has no first character to keep, so the result is empty.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

// Nothing can be escaped inside single quotes, so each quote closes the string, adds an escaped
// quote and reopens it: it's becomes 'it'\''s'. Empty text becomes '', still one shell word.
std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += '\'';
  return quoted;
}

namespace {

// Bytes outside A to Z pass unchanged, so UTF-8 sequences stay whole and accented letters keep
// their case.
char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = fold_ascii(c);
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Folding never changes the length, so differing sizes settle it.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold_ascii(a[i]) != fold_ascii(b[i])) return false;
  }
  return true;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) joined += separator;
    joined += parts[i];
  }
  return joined;
}

std::string system_error_text(int error) { return g_strerror(error); }

// Returns the offset of the bracket that opens level limit + 1: "[[1]]" with limit 1 gives 1.
// Brackets inside strings do not count. It keeps only a counter, so its own stack use does not
// grow with the nesting.
std::optional<size_t> json_nesting_beyond(std::string_view json_text, size_t limit) {
  size_t depth = 0;
  bool in_string = false, escaped = false;
  for (size_t at = 0; at < json_text.size(); ++at) {
    const char c = json_text[at];
    if (c == '\0') break;  // the parser's end of input too: what follows is not read
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return at;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A stray closing bracket at depth 0 is passed over, as the unsigned count would wrap.
      // Either kind closes either kind; no matching is checked.
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace tembrix::base
