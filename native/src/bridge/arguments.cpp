#include "bridge/arguments.h"

#include <cmath>

#include "base/format.h"

namespace tembrix::bridge {
namespace {

std::string expected_kind(const json& value, const char* kind) {
  return base::format("invalid type: {}, expected {}", describe_value(value), kind);
}

std::string mismatch(const Invocation& call, const std::string& key, const json& value, const char* kind) {
  return invalid_args(key, call.command, expected_kind(value, kind));
}

bool present(const Invocation& call, const std::string& key) {
  return !call.raw_bytes && call.args.is_object() && call.args.contains(key) && !call.args.at(key).is_null();
}

Decoded<std::int32_t> as_i32(const Invocation& call, const std::string& key, const json& value) {
  if (value.is_number_integer() || value.is_number_unsigned() || value.is_number_float()) {
    const double d = value.get<double>();
    if (std::isfinite(d) && std::floor(d) == d && d >= INT32_MIN && d <= INT32_MAX) return static_cast<std::int32_t>(d);
    return std::unexpected(invalid_args(
        key, call.command, base::format("invalid value: {}, expected a 32-bit integer", describe_value(value))));
  }
  return std::unexpected(mismatch(call, key, value, "a 32-bit integer"));
}

Decoded<std::vector<std::string>> as_string_list(const Invocation& call, const std::string& key, const json& value) {
  if (!value.is_array()) return std::unexpected(mismatch(call, key, value, "a sequence of strings"));
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    if (!item.is_string()) return std::unexpected(mismatch(call, key, item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace

Decoded<std::optional<json>> optional_value(const Invocation& call, const std::string& key) {
  if (!present(call, key)) return std::optional<json>{};
  return std::optional<json>(call.args.at(key));
}

Decoded<bool> required_bool(const Invocation& call, const std::string& key) {
  auto value = required_value(call, key);
  if (!value) return std::unexpected(value.error());
  if (!value->is_boolean()) return std::unexpected(mismatch(call, key, *value, "a boolean"));
  return value->get<bool>();
}

Decoded<std::optional<bool>> optional_bool(const Invocation& call, const std::string& key) {
  if (!present(call, key)) return std::optional<bool>{};
  auto value = required_bool(call, key);
  if (!value) return std::unexpected(value.error());
  return std::optional<bool>(*value);
}

Decoded<std::optional<std::string>> optional_string(const Invocation& call, const std::string& key) {
  if (!present(call, key)) return std::optional<std::string>{};
  auto value = required_string(call, key);
  if (!value) return std::unexpected(value.error());
  return std::optional<std::string>(std::move(*value));
}

Decoded<std::int32_t> required_i32(const Invocation& call, const std::string& key) {
  auto value = required_value(call, key);
  if (!value) return std::unexpected(value.error());
  return as_i32(call, key, *value);
}

Decoded<std::optional<std::int32_t>> optional_i32(const Invocation& call, const std::string& key) {
  if (!present(call, key)) return std::optional<std::int32_t>{};
  auto value = as_i32(call, key, call.args.at(key));
  if (!value) return std::unexpected(value.error());
  return std::optional<std::int32_t>(*value);
}

Decoded<double> required_number(const Invocation& call, const std::string& key) {
  auto value = required_value(call, key);
  if (!value) return std::unexpected(value.error());
  if (!value->is_number()) return std::unexpected(mismatch(call, key, *value, "a number"));
  return value->get<double>();
}

Decoded<std::vector<std::string>> required_string_list(const Invocation& call, const std::string& key) {
  auto value = required_value(call, key);
  if (!value) return std::unexpected(value.error());
  return as_string_list(call, key, *value);
}

Decoded<std::optional<std::vector<std::string>>> optional_string_list(const Invocation& call, const std::string& key) {
  if (!present(call, key)) return std::optional<std::vector<std::string>>{};
  auto list = as_string_list(call, key, call.args.at(key));
  if (!list) return std::unexpected(list.error());
  return std::optional<std::vector<std::string>>(std::move(*list));
}

Decoded<json> required_array(const Invocation& call, const std::string& key) {
  auto value = required_value(call, key);
  if (!value) return std::unexpected(value.error());
  if (!value->is_array()) return std::unexpected(mismatch(call, key, *value, "a sequence"));
  return std::move(*value);
}

Decoded<json> required_object(const Invocation& call, const std::string& key) {
  auto value = required_value(call, key);
  if (!value) return std::unexpected(value.error());
  if (!value->is_object()) return std::unexpected(mismatch(call, key, *value, "a map"));
  return std::move(*value);
}

Decoded<std::string> checked_text(const Invocation& call, const std::string& key, const json& value,
                                  std::size_t max_bytes) {
  if (!value.is_string()) return std::unexpected(mismatch(call, key, value, "a string"));
  const auto& text = value.get_ref<const std::string&>();
  if (text.find('\0') != std::string::npos)
    return std::unexpected(invalid_args(key, call.command, "invalid value: the text holds a NUL character"));
  if (text.size() > max_bytes)
    return std::unexpected(
        invalid_args(key, call.command,
                     base::format("invalid value: {} bytes of text, at most {} allowed", text.size(), max_bytes)));
  return text;
}

Decoded<std::string> required_text(const Invocation& call, const std::string& key, std::size_t max_bytes) {
  auto value = required_value(call, key);
  if (!value) return std::unexpected(value.error());
  return checked_text(call, key, *value, max_bytes);
}

Decoded<std::optional<std::string>> optional_text(const Invocation& call, const std::string& key,
                                                  std::size_t max_bytes) {
  if (!present(call, key)) return std::optional<std::string>{};
  auto text = checked_text(call, key, call.args.at(key), max_bytes);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

Command immediate_call(std::function<Answer(const Invocation&)> body) {
  return Command{Runs::immediate, [body = std::move(body)](const Invocation& call) -> std::expected<Work, std::string> {
                   auto result = std::make_shared<Answer>(body(call));
                   if (!*result) return std::unexpected(result->error());
                   return Work([result] { return *result; });
                 }};
}

Command deferred_call(Start start) { return Command{Runs::deferred, {}, std::move(start)}; }

}  // namespace tembrix::bridge
