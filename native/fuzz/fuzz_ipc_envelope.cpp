// The bridge's wire form: a call's text decoded into a call, the argument
// decoders on what the page passed, and the answer envelope.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "bridge/command.h"
#include "fuzz_check.h"
#include "webview/ipc_envelope.h"

namespace {

using json = nlohmann::ordered_json;

// The -1 result marks a character that is no hex digit, so callers must test it before shifting.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// decodeURIComponent's inverse of encodeURIComponent, on bytes: every "%"
// takes exactly two hex digits; anything else stands for itself.
std::optional<std::string> reference_percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Since i is below the size here, size - i cannot wrap. At least three characters must remain
    // before text[i + 1] and text[i + 2] are read: "%4" at the end leaves two and fails the whole
    // decode.
    if (text[i] != '%') {
      out += text[i];
    } else if (text.size() - i >= 3 && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      // The shift binds tighter than the "|": "%2F" gives 2 << 4 | 15 = 47, the byte "/".
      out += static_cast<char>(hex_value(text[i + 1]) << 4 | hex_value(text[i + 2]));
      // Skips the two digits; the loop's own increment steps past the "%".
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Every byte escaped, with the case of the hex digits steered by the input.
std::string percent_encode_all(std::string_view bytes, std::uint8_t case_bits) {
  static constexpr char upper[] = "0123456789ABCDEF", lower[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // Bit i % 8 picks the case for both digits of byte i, so with case_bits 1 bytes 0, 8, 16 are
    // written in lower case and the others in upper.
    const char* digits = (case_bits >> (i % 8)) & 1 ? lower : upper;
    out += '%';
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Compares the decoder with the reference on arbitrary text, where both must accept or both
// refuse. The fully escaped form of the same bytes must then decode back to them, even when the
// text itself is a broken escape.
void check_percent_decode(std::string_view header, std::uint8_t case_bits) {
  const auto decoded = tembrix::webview::percent_decode(header);
  const auto expected = reference_percent_decode(header);
  FUZZ_CHECK(decoded.has_value() == expected.has_value(), fuzz::shown(header));
  if (decoded) FUZZ_CHECK(*decoded == *expected, fuzz::shown(header));
  if (!decoded)
    FUZZ_CHECK(decoded.error() == "truncated percent escape" || decoded.error() == "bad percent escape",
               decoded.error());

  const auto round_trip = tembrix::webview::percent_decode(percent_encode_all(header, case_bits));
  FUZZ_CHECK(round_trip && *round_trip == header, fuzz::shown(header));
}

// What decode_ipc_call must make of the text, worked out independently.
void check_call(std::string_view header, const std::expected<tembrix::webview::IpcCall, std::string>& call) {
  // A refusal is held only to its prefix; the checks below apply to accepted calls.
  if (!call) {
    FUZZ_CHECK(call.error().starts_with("invalid IPC call: "), call.error());
    return;
  }
  const auto text = reference_percent_decode(header);
  FUZZ_CHECK(text && tembrix::base::is_valid_utf8(*text), fuzz::shown(header));
  const json document = json::parse(*text);  // throws (and so fails) when the call was not JSON
  // This must come before the lookups: the document is const, so operator[] cannot add a missing
  // member, and each lookup is guarded by contains().
  FUZZ_CHECK(document.is_object(), fuzz::shown(header));
  FUZZ_CHECK(document.contains("cmd") && document["cmd"] == call->command && !call->command.empty(),
             fuzz::shown(header));
  // Only the JSON literal true selects a bytes payload; 1 or "true" compares unequal and leaves
  // the arguments in use.
  const bool bytes = document.contains("bytes") && document["bytes"] == true;
  FUZZ_CHECK(call->raw_bytes == bytes, fuzz::shown(header));
  if (bytes) {
    FUZZ_CHECK(call->args.is_null(), fuzz::shown(header));
  } else {
    // Absent "args" means an empty object, while an explicit null stays null. Objects of
    // ordered_json compare member by member in sequence, so the order of the names must survive
    // too.
    FUZZ_CHECK(call->args == (document.contains("args") ? document["args"] : json::object()), fuzz::shown(header));
  }
}

std::optional<std::uint32_t> reference_u32(const json& value) {
  // The parser stores non-negative integers as unsigned, and is_number_integer() is true for those
  // as well, so the unsigned case is tested first. Integers beyond 64 bits arrive as floats.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    return n <= UINT32_MAX ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(n)) : std::nullopt;
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n < 0 || n > std::int64_t{UINT32_MAX}) return std::nullopt;
    return static_cast<std::uint32_t>(n);
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // The range is tested before the cast, because converting an out-of-range double to an integer
    // is undefined. 7.0 and 1e3 pass as 7 and 1000; 7.5 and 4294967296.0 do not.
    if (!(d >= 0 && d <= 4294967295.0) || std::trunc(d) != d) return std::nullopt;
    return static_cast<std::uint32_t>(d);
  }
  return std::nullopt;
}

// Runs the four decoders on one key and holds them to each other as well as to the stored value,
// including the exact wording when the key is absent.
void check_decoders(const tembrix::bridge::Invocation& call, const std::string& key) {
  const std::string missing = "command " + call.command + " missing required key " + key;
  const std::string bytes_payload =
      "command " + call.command + " expected a value for key " + key + " but the IPC call used a bytes payload";
  const std::string wrong_prefix = "invalid args `" + key + "` for command `" + call.command + "`: ";
  const bool present = !call.raw_bytes && call.args.is_object() && call.args.contains(key);

  const auto value = tembrix::bridge::required_value(call, key);
  const auto text = tembrix::bridge::required_string(call, key);
  const auto number = tembrix::bridge::required_u32(call, key);
  const auto optional = tembrix::bridge::optional_u32(call, key);
  if (!present) {
    // A bytes payload takes precedence over a missing key in the message, whatever the key is.
    const std::string& why = call.raw_bytes ? bytes_payload : missing;
    FUZZ_CHECK(!value && value.error() == why, value.error());
    FUZZ_CHECK(!text && text.error() == why, text.error());
    FUZZ_CHECK(!number && number.error() == why, number.error());
    // The outer layer is success or error, the inner one is value or none: an absent key, even
    // under a bytes payload, is a success holding none.
    FUZZ_CHECK(optional && !optional->has_value(), key);
    return;
  }
  const json& stored = call.args.at(key);
  FUZZ_CHECK(value && *value == stored, key);

  FUZZ_CHECK(text.has_value() == stored.is_string(), stored.dump());
  if (text) FUZZ_CHECK(*text == stored.get<std::string>(), stored.dump());
  if (!text) FUZZ_CHECK(text.error().starts_with(wrong_prefix), text.error());

  const auto expected = reference_u32(stored);
  FUZZ_CHECK(number.has_value() == expected.has_value(), stored.dump());
  if (number) FUZZ_CHECK(*number == *expected, stored.dump());
  if (!number) FUZZ_CHECK(number.error().starts_with(wrong_prefix), number.error());

  // Null is where the two u32 decoders part: the optional one reports none, while the required one
  // has just been checked to refuse it.
  if (stored.is_null()) {
    FUZZ_CHECK(optional && !optional->has_value(), stored.dump());
  } else {
    FUZZ_CHECK(optional.has_value() == expected.has_value(), stored.dump());
    if (optional) FUZZ_CHECK(*optional == expected, stored.dump());
    // For any other unusable value both must give the same error text.
    if (!optional) FUZZ_CHECK(optional.error() == number.error(), optional.error());
  }
}

// The answer envelope is JSON the page can parse, whatever it carries.
void check_envelopes(const json& value, std::string_view message) {
  const json ok = json::parse(tembrix::webview::encode_ok(value));
  FUZZ_CHECK(ok.size() == 2 && ok["ok"] == true && ok["value"] == value, value.dump());
  const std::string error_text = tembrix::webview::encode_error(message);
  const json error = json::parse(error_text);
  // JSON text cannot hold bytes that are not UTF-8, so the message is compared in its repaired
  // form.
  FUZZ_CHECK(error.size() == 2 && error["ok"] == false && error["error"] == tembrix::base::lossy_utf8(message),
             fuzz::shown(error_text));
  // A value carrying bytes that are not UTF-8 still gives JSON.
  const json raw = json::parse(tembrix::webview::encode_ok(json(std::string(message))));
  FUZZ_CHECK(raw["value"].is_string() && tembrix::base::is_valid_utf8(raw["value"].get<std::string>()),
             fuzz::shown(message));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view header = fuzz::as_text(data, size);
  // Empty input has no first byte to steer the case, so zero stands in.
  check_percent_decode(header, size ? data[0] : 0);

  // The bytes as the header itself, as the text a page would have escaped,
  // and as the text of one argument (byte mutations rarely turn one kind of
  // JSON value into another).
  const std::string as_argument = "{\"cmd\":\"c\",\"args\":{\"count\":" + std::string(header) + "}}";
  for (const std::string& form : {std::string(header), percent_encode_all(header, size ? data[size - 1] : 0),
                                  percent_encode_all(as_argument, 0)}) {
    const auto call = tembrix::webview::decode_ipc_call(form);
    check_call(form, call);
    if (!call) {
      // Refused calls still exercise the envelopes, with the decoder's own error as the message.
      check_envelopes(json(nullptr), call.error());
      continue;
    }
    tembrix::bridge::Invocation invocation{call->command, call->args, call->raw_bytes};
    std::vector<std::string> keys = {"url", "pid", "count", "limit", "args", "text", ""};
    if (call->args.is_object()) {
      for (const auto& [name, value] : call->args.items()) {
        // Seven fixed keys leave room for nine of the call's own names, which bounds the work per
        // input. A name already in the list is merely checked twice.
        if (keys.size() >= 16) break;
        keys.push_back(name);
      }
    }
    for (const auto& key : keys) check_decoders(invocation, key);
    check_envelopes(call->args, call->command);
  }
  return 0;
}
