#include "bridge/platform_commands.h"

#include <gtest/gtest.h>

#include <optional>

namespace tembrix::bridge {
namespace {

// The code a page asks to end with is the one the program ends with, or the
// call is refused; it never turns into another code.
TEST(PlatformCommands, ProcessExitEndsWithTheCodeAskedForOrRefuses) {
  std::optional<int> ended;
  CommandTable table;
  add_platform_commands(table, PlatformHooks{.exit = [&](int code) { ended = code; }});
  const Command* exit = table.find("process.exit");
  ASSERT_TRUE(exit);
  const struct {
    json args;
    std::optional<int> code;  // none: refused
  } rows[] = {
      {json::object(), 0},
      {json{{"code", nullptr}}, 0},
      {json{{"code", 0}}, 0},
      {json{{"code", 3}}, 3},
      {json{{"code", 255}}, 255},
      {json{{"code", 256}}, std::nullopt},
      {json{{"code", 4294967041u}}, std::nullopt},
      {json{{"code", -1}}, std::nullopt},
      {json{{"code", 1.5}}, std::nullopt},
      {json{{"code", "1"}}, std::nullopt},
  };
  for (const auto& row : rows) {
    ended.reset();
    auto work = exit->prepare(Invocation{"process.exit", row.args});
    if (!row.code) {
      EXPECT_FALSE(work) << row.args.dump();
      if (!work) {
        EXPECT_TRUE(work.error().starts_with("invalid args `code` for command `process.exit`: ")) << work.error();
      }
      continue;
    }
    ASSERT_TRUE(work) << row.args.dump() << ": " << work.error();
    EXPECT_TRUE((*work)());
    EXPECT_EQ(ended, row.code) << row.args.dump();
  }
}

}  // namespace
}  // namespace tembrix::bridge
