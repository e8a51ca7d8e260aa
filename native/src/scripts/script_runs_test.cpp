/*
 * Checks that a look reports a run overlapping the time since the previous look. The runs change
 * process-wide counters, and each ScriptRunLook compares those with what it remembers itself.
 */
#include "scripts/script_runs.h"

#include <gtest/gtest.h>

#include <optional>

namespace tembrix::scripts {
namespace {

TEST(ScriptRunLook, ARunCountsFromItsStartToTheLookAfterItsEnd) {
  ScriptRunLook look;
  EXPECT_FALSE(look.ran_since_last_look()) << "nothing running at the first look";
  {
    const ScriptRunUnderWay run;
    EXPECT_TRUE(look.ran_since_last_look()) << "under way";
    EXPECT_TRUE(look.ran_since_last_look()) << "still under way";
  }
  EXPECT_TRUE(look.ran_since_last_look()) << "it was under way at the last look";
  EXPECT_FALSE(look.ran_since_last_look());

  { const ScriptRunUnderWay short_run; }
  EXPECT_TRUE(look.ran_since_last_look()) << "started and ended between two looks";
  EXPECT_FALSE(look.ran_since_last_look());

  // Each observer keeps its own view.
  ScriptRunLook other;
  // The optional lets reset() end the run between two looks. `look` then notices it by the changed
  // start count, `other` by its remembered flag.
  std::optional<ScriptRunUnderWay> overlapping(std::in_place);
  EXPECT_TRUE(other.ran_since_last_look());
  overlapping.reset();
  EXPECT_TRUE(look.ran_since_last_look());
  EXPECT_TRUE(other.ran_since_last_look());
  EXPECT_FALSE(other.ran_since_last_look());
}

}  // namespace
}  // namespace tembrix::scripts
