#pragma once
// Small text helpers shared by every module: UTF-8 repair, JavaScript string
// literals for scripts run in a page, shell words, case folding, joining,
// the system's error texts and the nesting of JSON text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tembrix::base {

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

// One single-quoted /bin/sh word.
std::string shell_quote(std::string_view text);

// ASCII letters folded to lower case; every other byte is kept, whatever the
// locale says.
std::string ascii_lower(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// The parts with `separator` between them.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// The system's text for an errno value (UTF-8; safe on any thread).
std::string system_error_text(int error);

// The deepest nesting of arrays and objects that JSON from outside may have
// (the outermost is level 1). Copying a parsed value or writing it out
// recurses once per level, so a text far deeper, which still fits in a few
// hundred kilobytes, would overflow a stack.
inline constexpr size_t json_nesting_limit = 128;

// Where in JSON text the nesting first goes deeper than `limit`: the offset
// of the bracket that opens one level too many; std::nullopt when it never
// does. Brackets inside strings do not count, and a NUL ends the text, as it
// does for the parser; malformed text is the parser's to refuse.
std::optional<size_t> json_nesting_beyond(std::string_view json_text, size_t limit = json_nesting_limit);

}  // namespace tembrix::base
