#pragma once
// g++ 12 has no <format>. This fills the "{}" placeholders of the program's
// error texts in order, which is all they need.

#include <string>
#include <string_view>
#include <type_traits>

namespace tembrix::base {
namespace detail {

inline std::string to_text(std::string_view s) { return std::string(s); }
inline std::string to_text(const std::string& s) { return s; }
inline std::string to_text(const char* s) { return s ? s : ""; }
inline std::string to_text(bool b) { return b ? "true" : "false"; }
template <class T>
requires std::is_arithmetic_v<T> std::string to_text(T value) { return std::to_string(value); }

inline void fill(std::string& out, std::string_view& pattern, const std::string& value) {
  auto at = pattern.find("{}");
  if (at == std::string_view::npos) return;
  out.append(pattern.substr(0, at));
  out.append(value);
  pattern.remove_prefix(at + 2);
}

}  // namespace detail

template <class... Args>
std::string format(std::string_view pattern, const Args&... args) {
  std::string out;
  out.reserve(pattern.size() + 16 * sizeof...(args));
  (detail::fill(out, pattern, detail::to_text(args)), ...);
  out.append(pattern);
  return out;
}

}  // namespace tembrix::base
