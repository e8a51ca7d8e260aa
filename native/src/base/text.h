#pragma once
// Small text helpers shared by every module: UTF-8 repair and JavaScript
// string literals for scripts run in a page.

#include <optional>
#include <string>
#include <string_view>

namespace base {

bool is_valid_utf8(std::string_view bytes);

// Where the first invalid sequence starts and how many bytes it spans; no
// length when the text ends inside the sequence.
struct Utf8Fault {
  size_t at;
  std::optional<size_t> length;
};
std::optional<Utf8Fault> first_invalid_utf8(std::string_view bytes);

// Replaces every byte sequence that is not UTF-8 with U+FFFD, the way a lossy
// decoder does (one replacement per maximal invalid subpart).
std::string lossy_utf8(std::string_view bytes);

// A double-quoted JavaScript string literal: backslash before a backslash or a
// double quote, escapes for control characters. U+2028 and U+2029 are escaped
// too, since older engines end a line there.
std::string js_string_literal(std::string_view text);

// White space trimmed at both ends (ASCII space, tab, CR, LF, VT, FF).
std::string_view trim(std::string_view text);

}  // namespace base
