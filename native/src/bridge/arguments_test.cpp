/*
 * Runs the argument decoders on small JSON inputs and compares the whole outcome, decoded value or
 * rejection text, as one string. The first test turns every decoder's result into text, so
 * decoders with different return types share a single table. The second builds a call by hand,
 * because a bytes payload cannot be written as JSON arguments.
 */
#include "bridge/arguments.h"

#include <gtest/gtest.h>

namespace tembrix::bridge {
namespace {

using bridge::Invocation;
using bridge::json;

// The fixed command name is what the expected rejections quote. Leaves `raw_bytes` at its default
// of false, and a malformed literal in a row makes `json::parse` throw.
Invocation menu_call(const char* args) { return Invocation{"menu.new", json::parse(args)}; }

// One row per decoder and input: the decoded value as JSON text, or the
// start of the rejection.
TEST(FacilityArguments, DecodeOrRejectWithTheBridgeTexts) {
  // The "! " prefix keeps a rejection from being mistaken for a decoded string, which is dumped
  // with its quotes.
  auto as_text = [](auto decoded) -> std::string {
    if (!decoded) return "! " + decoded.error();
    // True only for decoders that return an optional inside the expected; those need a second
    // dereference to reach the value, and an empty one becomes "absent".
    if constexpr (requires { decoded->has_value(); }) {
      if (!decoded->has_value()) return "absent";
      return json(**decoded).dump();
    } else {
      return json(*decoded).dump();
    }
  };
  // The rows sit on the edges: 2147483648 is one above the largest 32-bit integer, and four bytes
  // pass a limit of 4 where five fail. The NUL row uses a limit of 9 for three bytes, so its
  // length cannot be what rejects it.
  const struct {
    std::function<std::string(const Invocation&)> decode;
    const char* args;
    const char* want;
  } rows[] = {
      {[&](auto& c) { return as_text(bridge::required_bool(c, "k")); }, R"({"k":true})", "true"},
      {[&](auto& c) { return as_text(bridge::required_bool(c, "k")); }, R"({"k":1})",
       "! invalid args `k` for command `menu.new`: invalid type: number 1, expected a boolean"},
      {[&](auto& c) { return as_text(bridge::required_bool(c, "k")); }, R"({})",
       "! command menu.new missing required key k"},
      {[&](auto& c) { return as_text(bridge::optional_bool(c, "k")); }, R"({"k":null})", "absent"},
      {[&](auto& c) { return as_text(bridge::optional_string(c, "k")); }, R"({"k":"x"})", R"("x")"},
      {[&](auto& c) { return as_text(bridge::optional_string(c, "k")); }, R"({"k":{}})",
       "! invalid args `k` for command `menu.new`: invalid type: a map, expected a string"},
      {[&](auto& c) { return as_text(bridge::required_i32(c, "k")); }, R"({"k":-5})", "-5"},
      {[&](auto& c) { return as_text(bridge::required_i32(c, "k")); }, R"({"k":2147483648})",
       "! invalid args `k` for command `menu.new`: invalid value: number 2147483648, expected a 32-bit integer"},
      {[&](auto& c) { return as_text(bridge::required_i32(c, "k")); }, R"({"k":0.5})",
       "! invalid args `k` for command `menu.new`: invalid value: number 0.5, expected a 32-bit integer"},
      {[&](auto& c) { return as_text(bridge::optional_i32(c, "k")); }, R"({})", "absent"},
      {[&](auto& c) { return as_text(bridge::required_string_list(c, "k")); }, R"({"k":["a","b"]})", R"(["a","b"])"},
      {[&](auto& c) { return as_text(bridge::required_string_list(c, "k")); }, R"({"k":["a",2]})",
       "! invalid args `k` for command `menu.new`: invalid type: number 2, expected a string"},
      {[&](auto& c) { return as_text(bridge::required_text(c, "k", 4)); }, R"({"k":"abcd"})", R"("abcd")"},
      {[&](auto& c) { return as_text(bridge::required_text(c, "k", 4)); }, R"({"k":"abcde"})",
       "! invalid args `k` for command `menu.new`: invalid value: 5 bytes of text, at most 4 allowed"},
      {[&](auto& c) { return as_text(bridge::required_text(c, "k", 9)); }, R"({"k":"a\u0000b"})",
       "! invalid args `k` for command `menu.new`: invalid value: the text holds a NUL character"},
      {[&](auto& c) { return as_text(bridge::required_object(c, "k")); }, R"({"k":[]})",
       "! invalid args `k` for command `menu.new`: invalid type: a sequence, expected a map"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.decode(menu_call(row.args)), row.want) << row.args;
}

// With a bytes payload a required key is rejected with its own text, while an optional key counts
// as absent.
TEST(FacilityArguments, BytesPayloadsNameTheKey) {
  Invocation bytes{"image.from_bytes", nullptr, true};
  EXPECT_EQ(bridge::required_bool(bytes, "k").error(),
            "command image.from_bytes expected a value for key k but the IPC call used a bytes payload");
  EXPECT_FALSE(bridge::optional_string(bytes, "k").value().has_value());
}

}  // namespace
}  // namespace tembrix::bridge
