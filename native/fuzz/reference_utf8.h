/*
 * Decodes bytes to code points with a small state machine and encodes code points back to bytes.
 * Passing the decoder's code_points to utf8_of gives the repaired text, while had_error alone
 * tells whether the input was valid.
 */
#pragma once
// The WHATWG Encoding Standard's UTF-8 decoder, written from its algorithm
// text: the yardstick for the program's own UTF-8 validation and repair. It
// yields one U+FFFD per maximal invalid subpart, the "lossy" behaviour the
// program promises.

#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

struct Utf8Decoding {
  std::u32string code_points;
  bool had_error = false;
};

inline Utf8Decoding whatwg_utf8_decode(std::string_view bytes) {
  Utf8Decoding out;
  char32_t code_point = 0;
  int needed = 0, seen = 0;
  // The bounds apply to the next continuation byte. E0 and F0 raise the lower one against overlong
  // forms, ED and F4 cut the upper one against surrogates and values above U+10FFFF.
  unsigned lower = 0x80, upper = 0xBF;
  const auto error = [&] {
    out.code_points += U'\uFFFD';
    out.had_error = true;
  };
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned b = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      ++i;
      if (b <= 0x7F) {
        out.code_points += static_cast<char32_t>(b);
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
        code_point = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
        code_point = b & 0xF;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
        code_point = b & 0x7;
      } else {
        error();
      }
      continue;
    }
    // In E2 82 41 the last byte fails this test: E2 82 becomes one U+FFFD, and 41 is then read
    // again as "A".
    if (b < lower || b > upper) {
      // The byte is not consumed: it starts the next sequence.
      code_point = 0;
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      error();
      continue;
    }
    ++i;
    lower = 0x80;
    upper = 0xBF;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    code_point = code_point << 6 | (b & 0x3F);
    if (++seen == needed) {
      out.code_points += code_point;
      code_point = 0;
      needed = seen = 0;
    }
  }
  // Input that ends inside a sequence yields one replacement for all its pending bytes.
  if (needed != 0) error();
  return out;
}

// Expects a scalar value, as the decoder yields; surrogates and larger values are not checked for.
inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

inline std::string utf8_of(const std::u32string& code_points) {
  std::string out;
  for (char32_t c : code_points) append_utf8(out, c);
  return out;
}

}  // namespace fuzz
