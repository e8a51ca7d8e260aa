#pragma once
// Argument decoding for the platform facilities, beyond the few kinds the
// program's own commands need (command.h). Every rejection uses the bridge's
// texts: "command {} missing required key {}" and "invalid args `{}` for
// command `{}`: {}". Absent and null optional arguments give std::nullopt.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/command.h"

namespace tembrix::bridge {

template <class T>
using Decoded = std::expected<T, std::string>;

// The value under `key` if it is present and not null.
Decoded<std::optional<json>> optional_value(const Invocation& call, const std::string& key);

Decoded<bool> required_bool(const Invocation& call, const std::string& key);
Decoded<std::optional<bool>> optional_bool(const Invocation& call, const std::string& key);
Decoded<std::optional<std::string>> optional_string(const Invocation& call, const std::string& key);
Decoded<std::int32_t> required_i32(const Invocation& call, const std::string& key);
Decoded<std::optional<std::int32_t>> optional_i32(const Invocation& call, const std::string& key);
Decoded<double> required_number(const Invocation& call, const std::string& key);
Decoded<std::vector<std::string>> required_string_list(const Invocation& call, const std::string& key);
Decoded<std::optional<std::vector<std::string>>> optional_string_list(const Invocation& call, const std::string& key);
Decoded<json> required_array(const Invocation& call, const std::string& key);
Decoded<json> required_object(const Invocation& call, const std::string& key);

// The longest texts a page may hand the desktop, shared by every facility so
// that a path or a label has one bound wherever it is passed.
inline constexpr std::size_t max_path_bytes = 32 * 1024;
inline constexpr std::size_t max_id_bytes = 256;
inline constexpr std::size_t max_text_bytes = 1024;

// Text that reaches the desktop (a label, a path, a D-Bus string): at most
// `max_bytes`, without NUL bytes.
Decoded<std::string> required_text(const Invocation& call, const std::string& key, std::size_t max_bytes);
Decoded<std::optional<std::string>> optional_text(const Invocation& call, const std::string& key,
                                                  std::size_t max_bytes);
// The same checks for a string found inside a composite argument; `key` names
// it in the error ("items[3].text").
Decoded<std::string> checked_text(const Invocation& call, const std::string& key, const json& value,
                                  std::size_t max_bytes);

// A command decoded and run in one step on the UI thread.
Command immediate_call(std::function<Answer(const Invocation&)> body);
// A deferred command (see Runs::deferred).
Command deferred_call(Start start);

// Unwraps a decoded value inside a body returning Answer or Decoded<...>.
#define BRIDGE_TRY(name, expression)                                   \
  auto name##_decoded = (expression);                                  \
  if (!name##_decoded) return std::unexpected(name##_decoded.error()); \
  auto name = std::move(*name##_decoded)

}  // namespace tembrix::bridge
