/*
 * Looks up one key in a call's arguments and converts it to a string or an unsigned 32-bit
 * integer, or gives the text that rejects the call. The required decoders go through
 * `required_value`, which settles bytes payloads and missing keys before any type is examined. The
 * optional one does its own presence check and shares the integer conversion. No state is kept
 * between calls.
 */
#include "bridge/command.h"

#include <cmath>
#include "base/format.h"

namespace tembrix::bridge {

// Strings and numbers go through `dump`, so the string "5" keeps its quotes and cannot be confused
// with the number 5. Arrays and objects are named by kind only, which keeps their contents out of
// the message.
std::string describe_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return base::format("boolean `{}`", value.get<bool>());
    case json::value_t::string: return base::format("string {}", value.dump());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return base::format("number {}", value.dump());
    case json::value_t::array: return "a sequence";
    case json::value_t::object: return "a map";
    default: return "a value of another kind";
  }
}

// `key` is printed as given, so callers may pass a path into a composite argument, such as
// `filters[0].name`.
std::string invalid_args(const std::string& key, const std::string& command, const std::string& why) {
  return base::format("invalid args `{}` for command `{}`: {}", key, command, why);
}

std::expected<json, std::string> required_value(const Invocation& call, const std::string& key) {
  // Must come first: a bytes call may carry null arguments, which the next check would report as a
  // missing key.
  if (call.raw_bytes)
    return std::unexpected(base::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                        call.command, key));
  // Arguments that are null or an array count as lacking the key. A key that is present with null
  // passes, and the caller's type check then rejects it.
  if (!call.args.is_object() || !call.args.contains(key))
    return std::unexpected(base::format("command {} missing required key {}", call.command, key));
  return call.args.at(key);
}

std::expected<std::string, std::string> required_string(const Invocation& call, const std::string& key) {
  auto value = required_value(call, key);
  if (!value) return std::unexpected(value.error());
  if (!value->is_string())
    return std::unexpected(
        invalid_args(key, call.command, base::format("invalid type: {}, expected a string", describe_value(*value))));
  return value->get<std::string>();
}

namespace {

// A number that does not fit gives "invalid value"; anything that is not a number gives "invalid
// type" at the end.
std::expected<std::uint32_t, std::string> as_u32(const Invocation& call, const std::string& key, const json& value) {
  auto reject = [&] {
    return std::unexpected(
        invalid_args(key, call.command,
                     base::format("invalid value: {}, expected an unsigned 32-bit integer", describe_value(value))));
  };
  // Tested before the signed case because `is_number_integer` is also true for unsigned values,
  // and those above the signed 64-bit range would be misread there.
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > UINT32_MAX) return reject();
    return static_cast<std::uint32_t>(n);
  }
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    if (n < 0 || n > static_cast<std::int64_t>(UINT32_MAX)) return reject();
    return static_cast<std::uint32_t>(n);
  }
  if (value.is_number_float()) {
    // JSON.stringify writes 4294967296 and 1e3 as plain numbers, but 1.5 and
    // -0.5 stay fractions; whole floats within range are accepted as integers.
    double d = value.get<double>();
    // The range is checked before the cast, since converting an out-of-range double is undefined.
    // 1e3 equals its floor and gives 1000; 1.5 has floor 1 and is rejected.
    if (std::isfinite(d) && d >= 0 && d <= UINT32_MAX && std::floor(d) == d) return static_cast<std::uint32_t>(d);
    return reject();
  }
  return std::unexpected(invalid_args(
      key, call.command, base::format("invalid type: {}, expected an unsigned 32-bit integer", describe_value(value))));
}

}  // namespace

std::expected<std::uint32_t, std::string> required_u32(const Invocation& call, const std::string& key) {
  auto value = required_value(call, key);
  if (!value) return std::unexpected(value.error());
  return as_u32(call, key, *value);
}

// Unlike `required_value`, treats a bytes payload as an absent key. A value that is present but
// unsuitable is still an error, not std::nullopt.
std::expected<std::optional<std::uint32_t>, std::string> optional_u32(const Invocation& call, const std::string& key) {
  if (call.raw_bytes || !call.args.is_object() || !call.args.contains(key) || call.args.at(key).is_null())
    return std::optional<std::uint32_t>{};
  auto n = as_u32(call, key, call.args.at(key));
  if (!n) return std::unexpected(n.error());
  return std::optional<std::uint32_t>(*n);
}

}  // namespace tembrix::bridge
