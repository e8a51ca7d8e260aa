// base/text: UTF-8 validation and repair, JavaScript string literals, trim.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "fuzz_check.h"
#include "reference_utf8.h"

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_line_terminator_at(std::string_view s, std::size_t i) {
  if (s[i] == '\n' || s[i] == '\r') return true;
  // U+2028 and U+2029 end a line for engines before ES2019.
  return s.substr(i, 3) == "\xE2\x80\xA8" || s.substr(i, 3) == "\xE2\x80\xA9";
}

// A strict-mode ECMAScript StringLiteral in double quotes, decoded back to the
// bytes it stands for: raw bytes pass through (the page engine sees the
// script's own bytes), an escape gives its code unit, in UTF-8. Nothing may
// follow the closing quote. std::nullopt when the text is not such a literal.
std::optional<std::string> decode_js_string_literal(std::string_view s) {
  if (s.size() < 2 || s.front() != '"') return std::nullopt;
  std::string out;
  std::size_t i = 1;
  for (;;) {
    if (i >= s.size()) return std::nullopt;  // unterminated
    const char c = s[i];
    if (c == '"') break;
    if (is_line_terminator_at(s, i)) return std::nullopt;
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    if (++i >= s.size()) return std::nullopt;
    const char e = s[i++];
    switch (e) {
      case '"': out += '"'; break;
      case '\'': out += '\''; break;
      case '\\': out += '\\'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case '0':
        if (i < s.size() && s[i] >= '0' && s[i] <= '9') return std::nullopt;  // legacy octal
        out += '\0';
        break;
      case 'x': {
        if (i + 2 > s.size()) return std::nullopt;
        const int high = hex_digit(s[i]), low = hex_digit(s[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        fuzz::append_utf8(out, static_cast<char32_t>(high * 16 + low));
        i += 2;
        break;
      }
      case 'u': {
        char32_t unit = 0;
        if (i < s.size() && s[i] == '{') {
          const auto close = s.find('}', i);
          if (close == std::string_view::npos || close == i + 1) return std::nullopt;
          for (std::size_t k = i + 1; k < close; ++k) {
            const int d = hex_digit(s[k]);
            if (d < 0 || unit > 0x10FFFF) return std::nullopt;
            unit = unit * 16 + static_cast<char32_t>(d);
          }
          if (unit > 0x10FFFF) return std::nullopt;
          i = close + 1;
        } else {
          if (i + 4 > s.size()) return std::nullopt;
          for (std::size_t k = i; k < i + 4; ++k) {
            const int d = hex_digit(s[k]);
            if (d < 0) return std::nullopt;
            unit = unit * 16 + static_cast<char32_t>(d);
          }
          i += 4;
        }
        // A lone surrogate cannot stand for bytes of the input.
        if (unit >= 0xD800 && unit <= 0xDFFF) return std::nullopt;
        fuzz::append_utf8(out, unit);
        break;
      }
      default:
        // Octal escapes are strict-mode errors; other escapes are what the
        // program never writes, so count them as a broken literal.
        return std::nullopt;
    }
  }
  if (i + 1 != s.size()) return std::nullopt;  // text after the closing quote
  return out;
}

bool is_trim_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

void check_utf8(std::string_view input) {
  const auto reference = fuzz::whatwg_utf8_decode(input);
  const bool valid = tembrix::base::is_valid_utf8(input);
  FUZZ_CHECK(valid == !reference.had_error, fuzz::shown(input));

  const std::string repaired = tembrix::base::lossy_utf8(input);
  FUZZ_CHECK(repaired == fuzz::utf8_of(reference.code_points), fuzz::shown(input) + " -> " + fuzz::shown(repaired));
  FUZZ_CHECK(tembrix::base::is_valid_utf8(repaired), fuzz::shown(repaired));
  FUZZ_CHECK(tembrix::base::lossy_utf8(repaired) == repaired, fuzz::shown(repaired));
  if (valid) FUZZ_CHECK(repaired == input, fuzz::shown(input));
}

void check_js_literal(std::string_view input) {
  const std::string literal = tembrix::base::js_string_literal(input);
  const auto decoded = decode_js_string_literal(literal);
  FUZZ_CHECK(decoded.has_value(), fuzz::shown(input) + " -> " + fuzz::shown(literal));
  FUZZ_CHECK(*decoded == input, fuzz::shown(input) + " -> " + fuzz::shown(literal));
  for (unsigned char c : literal) FUZZ_CHECK(c >= 0x20 && c != 0x7f, fuzz::shown(literal));
  if (tembrix::base::is_valid_utf8(input)) FUZZ_CHECK(tembrix::base::is_valid_utf8(literal), fuzz::shown(literal));
}

void check_trim(std::string_view input) {
  const std::string_view trimmed = tembrix::base::trim(input);
  if (trimmed.empty()) {
    for (char c : input) FUZZ_CHECK(is_trim_space(c), fuzz::shown(input));
    return;
  }
  // A view into the input, with only white space cut at either end.
  FUZZ_CHECK(trimmed.data() >= input.data() && trimmed.data() + trimmed.size() <= input.data() + input.size(),
             fuzz::shown(input));
  FUZZ_CHECK(!is_trim_space(trimmed.front()) && !is_trim_space(trimmed.back()), fuzz::shown(trimmed));
  for (const char* p = input.data(); p < trimmed.data(); ++p) FUZZ_CHECK(is_trim_space(*p), fuzz::shown(input));
  for (const char* p = trimmed.data() + trimmed.size(); p < input.data() + input.size(); ++p)
    FUZZ_CHECK(is_trim_space(*p), fuzz::shown(input));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_text(data, size);
  check_utf8(input);
  check_js_literal(input);
  check_trim(input);
  return 0;
}
