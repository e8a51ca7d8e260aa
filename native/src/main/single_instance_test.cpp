/*
 * A table test of when the single-copy rule may be switched off.
 */
#include "main/single_instance.h"

#include <gtest/gtest.h>

namespace tembrix::main {
namespace {

TEST(SingleInstance, OnlyATestBuildMayRunCopiesSideBySide) {
  struct Case {
    bool test_hooks;
    const char* variable;
    bool unique;
  };
  // Only hooks together with the exact text "1" give false: "yes" and "0" keep uniqueness, as does
  // "1" without hooks.
  for (const auto& c : {Case{false, nullptr, true}, Case{false, "1", true}, Case{true, nullptr, true},
                        Case{true, "", true}, Case{true, "0", true}, Case{true, "yes", true}, Case{true, "1", false}})
    EXPECT_EQ(uniqueness_wanted(c.test_hooks, c.variable), c.unique)
        << c.test_hooks << " " << (c.variable ? c.variable : "(unset)");
}

}  // namespace
}  // namespace tembrix::main
