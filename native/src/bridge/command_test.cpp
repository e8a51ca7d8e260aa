/*
 * Checks the string and unsigned integer decoders on well-formed, missing and mistyped arguments.
 * Each case builds a call through one helper and passes it straight to a decoder, so neither a
 * command table nor a dispatcher is involved.
 */
#include "bridge/command.h"

#include <gtest/gtest.h>

namespace tembrix::bridge {
namespace {

using bridge::Invocation;
using bridge::json;

// For a raw call `args` is ignored and never parsed, which is why an empty string, invalid as
// JSON, can be passed there.
Invocation call(const char* args, bool raw = false) {
  return Invocation{"local_activity", raw ? json(nullptr) : json::parse(args), raw};
}

TEST(ArgumentDecoding, UnsignedIntegers) {
  // 4294967295 is the largest accepted value and 4294967296 the first one too large. 1e3 is parsed
  // as a float and covers the path for whole floats.
  struct Row {
    const char* args;
    std::optional<std::uint32_t> want;  // nullopt: rejected
  } rows[] = {
      {R"({"limit":0})", 0u},
      {R"({"limit":4294967295})", 4294967295u},
      {R"({"limit":1e3})", 1000u},
      {R"({"limit":-1})", std::nullopt},
      {R"({"limit":1.5})", std::nullopt},
      {R"({"limit":4294967296})", std::nullopt},
      {R"({"limit":"5"})", std::nullopt},
      {R"({"limit":true})", std::nullopt},
      {R"({"limit":[1]})", std::nullopt},
  };
  for (const auto& row : rows) {
    auto got = bridge::required_u32(call(row.args), "limit");
    if (row.want) {
      ASSERT_TRUE(got) << row.args << ": " << got.error();
      EXPECT_EQ(*got, *row.want) << row.args;
    } else {
      ASSERT_FALSE(got) << row.args;
      // Only the common start is compared, because the rest differs between a wrong type and a
      // value out of range.
      EXPECT_TRUE(got.error().starts_with("invalid args `limit` for command `local_activity`: ")) << got.error();
    }
  }
}

TEST(ArgumentDecoding, MissingKeysAndBytesPayloads) {
  EXPECT_EQ(bridge::required_string(call("{}"), "text").error(), "command local_activity missing required key text");
  EXPECT_EQ(bridge::required_string(call("null"), "text").error(), "command local_activity missing required key text");
  EXPECT_EQ(bridge::required_string(call("[1]"), "text").error(), "command local_activity missing required key text");
  EXPECT_EQ(bridge::required_string(call("", true), "text").error(),
            "command local_activity expected a value for key text but the IPC call used a bytes payload");
  // A present null is a value of the wrong type for a required key.
  EXPECT_TRUE(bridge::required_string(call(R"({"text":null})"), "text").error().starts_with("invalid args `text`"));
  // An empty string is a present value, not a missing key.
  EXPECT_EQ(*bridge::required_string(call(R"({"text":""})"), "text"), "");
}

TEST(ArgumentDecoding, OptionalIntegersTakeTheirDefault) {
  EXPECT_EQ(*bridge::optional_u32(call("{}"), "limit"), std::nullopt);
  EXPECT_EQ(*bridge::optional_u32(call(R"({"limit":null})"), "limit"), std::nullopt);
  EXPECT_EQ(*bridge::optional_u32(call(R"({"limit":7})"), "limit"), 7u);
  // Being optional excuses only an absent or null value; a negative number is still rejected.
  EXPECT_FALSE(bridge::optional_u32(call(R"({"limit":-7})"), "limit"));
}

}  // namespace
}  // namespace tembrix::bridge
