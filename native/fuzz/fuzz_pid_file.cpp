// The pid file's number (also each line of pgrep's output).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "daemon_link/daemon_status.h"
#include "fuzz_check.h"

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The rule read literally: white space trimmed, one optional "+", then only
// decimal digits, as many as the value needs (leading zeros are harmless), at
// most 4294967295. Digits are compared as text, so no arithmetic can wrap.
std::optional<std::uint32_t> reference_pid(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  constexpr std::string_view largest = "4294967295";
  if (text.size() > largest.size() || (text.size() == largest.size() && text > largest)) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) value = value * 10 + static_cast<std::uint32_t>(c - '0');
  return value;
}

std::string shown_pid(const std::optional<std::uint32_t>& pid) { return pid ? std::to_string(*pid) : "none"; }

void check_against_reference(std::string_view text) {
  const auto parsed = tembrix::daemon_link::parse_pid(text);
  const auto expected = reference_pid(text);
  FUZZ_CHECK(parsed == expected, fuzz::shown(text) + ": got " + shown_pid(parsed) + ", want " + shown_pid(expected));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  check_against_reference(text);

  // Every number the rule allows is read back as written, in the forms a pid
  // file takes in practice.
  fuzz::Input input(data, size);
  const auto value = static_cast<std::uint32_t>(input.u64());
  const std::string digits = std::to_string(value);
  for (const std::string& form : {digits, digits + "\n", "  +" + digits + "\r\n", "\t00" + digits + " "}) {
    const auto parsed = tembrix::daemon_link::parse_pid(form);
    FUZZ_CHECK(parsed == value, fuzz::shown(form) + ": got " + shown_pid(parsed));
  }
  // And nothing beside it: a second sign, a minus, a trailing letter.
  for (const std::string& form : {"++" + digits, "-" + digits, digits + "x", "+ " + digits, digits + " 1"})
    FUZZ_CHECK(!tembrix::daemon_link::parse_pid(form), fuzz::shown(form));
  return 0;
}
