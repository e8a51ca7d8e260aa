// The control socket: what a reply means, and the request line built from a
// caller's parameters.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "daemon_link/control_client.h"
#include "daemon_link/json_text.h"
#include "fuzz_check.h"
#include "json_oracle.h"

namespace {

using nlohmann::json;

void check_reply(std::string_view reply) {
  // The two UTF-8 validators of the program must agree.
  const bool valid = tembrix::base::is_valid_utf8(reply);
  const auto fault = tembrix::daemon_link::describe_invalid_utf8(reply);
  FUZZ_CHECK(valid == !fault.has_value(), fuzz::shown(reply));

  const auto meaning = tembrix::daemon_link::interpret_reply(reply);
  if (!valid) {
    FUZZ_CHECK(!meaning && meaning.error() == "utf8: " + *fault, fuzz::shown(reply));
    return;
  }
  const std::string_view line = reply.substr(0, reply.find('\n'));
  if (!fuzz::accepted_document(line)) {
    FUZZ_CHECK(!meaning, fuzz::shown(reply));
    const std::string& error = meaning.error();
    FUZZ_CHECK(error.starts_with("parse response: ") && error.ends_with(" (" + std::string(line) + ")"),
               fuzz::shown(error));
    return;
  }
  const json document = json::parse(line);
  if (document.is_object()) {
    const auto error = document.find("error");
    if (error != document.end() && error->is_string()) {
      FUZZ_CHECK(!meaning && meaning.error() == error->get<std::string>(), fuzz::shown(reply));
      return;
    }
    const auto result = document.find("result");
    if (result != document.end()) {
      FUZZ_CHECK(meaning && *meaning == *result, fuzz::shown(reply));
      return;
    }
  }
  FUZZ_CHECK(meaning && meaning->is_null(), fuzz::shown(reply));
}

// Microseconds within what system_clock's nanoseconds can hold.
std::chrono::system_clock::time_point clock_reading(std::uint64_t bits, std::int64_t& micros) {
  constexpr std::int64_t span = 9'000'000'000'000'000;  // about 285 years either side
  micros = static_cast<std::int64_t>(bits % (2 * static_cast<std::uint64_t>(span))) - span;
  return std::chrono::system_clock::time_point(std::chrono::microseconds(micros));
}

bool sorted_by_bytes(const nlohmann::ordered_json& object) {
  const std::string* previous = nullptr;
  for (const auto& [name, value] : object.items()) {
    if (previous && !(*previous < name)) return false;
    previous = &name;
  }
  return true;
}

void check_request_line(fuzz::Input& input) {
  std::int64_t micros = 0;
  const auto now = clock_reading(input.u64(), micros);
  const std::string action(input.field());
  // Parameters of any shape, strings with any bytes: only objects count, and
  // nothing may throw.
  json params = json::parse(input.field(), nullptr, false);
  if (params.is_discarded()) params = json::object();
  if (params.is_object()) {
    const std::string_view raw = input.rest();
    if (!raw.empty()) params[std::string(raw.substr(0, 8))] = std::string(raw);
  }

  const std::string line = tembrix::daemon_link::request_line(action, params, now);
  FUZZ_CHECK(line.ends_with('\n') && line.find('\n') == line.size() - 1, fuzz::shown(line));
  const std::string_view body(line.data(), line.size() - 1);
  FUZZ_CHECK(tembrix::base::is_valid_utf8(body), fuzz::shown(line));
  const auto request = nlohmann::ordered_json::parse(body, nullptr, false);
  FUZZ_CHECK(request.is_object(), fuzz::shown(line));
  // A name that is not UTF-8 is written repaired, which may move it in the
  // order or make it equal to another name; the order is the caller's only
  // when every name is text.
  bool names_are_text = true;
  if (params.is_object())
    for (const auto& [name, value] : params.items())
      names_are_text = names_are_text && tembrix::base::is_valid_utf8(name);
  if (!names_are_text) return;
  // Compact, and in byte order of the names.
  FUZZ_CHECK(request.dump() == body, fuzz::shown(line));
  FUZZ_CHECK(sorted_by_bytes(request), fuzz::shown(line));

  const bool caller_id = params.is_object() && params.contains("id");
  const bool caller_action = params.is_object() && params.contains("action");
  if (!caller_id) {
    FUZZ_CHECK(request["id"] == "tray_" + std::to_string(micros > 0 ? micros : 0), fuzz::shown(line));
  }
  if (!caller_action && tembrix::base::is_valid_utf8(action))
    FUZZ_CHECK(request["action"] == action, fuzz::shown(line));
  FUZZ_CHECK(request.size() == 2 + (params.is_object() ? params.size() - caller_id - caller_action : 0),
             fuzz::shown(line));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_reply(fuzz::as_text(data, size));
  {
    // Byte mutations rarely turn one kind of JSON value into another; as the
    // members' text, two fields give every kind of "error" and "result".
    fuzz::Input input(data, size);
    const std::string_view error = input.field(), result = input.field();
    check_reply("{\"error\":" + std::string(error) + ",\"result\":" + std::string(result) + "}\n");
  }
  fuzz::Input input(data, size);
  check_request_line(input);
  return 0;
}
