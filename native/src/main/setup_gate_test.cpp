#include "main/setup_gate.h"

#include <gtest/gtest.h>

#include "testing/main_loop.h"

namespace tembrix::main {
namespace {

using namespace std::chrono_literals;
using testing::pump_for;
using testing::pump_until;

// What happens to the gate, in order; the hook must run exactly once, and
// only after the step marked as the one that lets it.
TEST(SetupGate, TheHookRunsOnceAfterWhatLetsIt) {
  enum Step { page_says, view_draws, hidden_start, wait_past_settling, wait_past_fallback };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    size_t runs_after_step;  // index of the step after which the hook has run
  };
  const std::vector<Case> cases = {
      {"the page says, the view draws twice", {page_says, view_draws, view_draws}, 2},
      {"draws before the page says do not count", {view_draws, view_draws, page_says, view_draws, view_draws}, 4},
      {"the page says twice", {page_says, page_says, view_draws, view_draws}, 3},
      {"the page says, the view never draws", {page_says, wait_past_settling}, 1},
      {"the page never says", {view_draws, view_draws, wait_past_fallback}, 2},
      {"a hidden start does not wait", {hidden_start}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int runs = 0;
    SetupGate gate([&] { ++runs; });
    gate.arm(400ms);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      switch (c.steps[i]) {
        case page_says: gate.open(); break;
        case view_draws: gate.view_drawn(); break;
        case hidden_start: gate.open_now(); break;
        case wait_past_settling: pump_for(250ms); break;
        case wait_past_fallback: pump_until([&] { return runs > 0; }, 2s); break;
      }
      pump_for(20ms);
      EXPECT_EQ(runs, i >= c.runs_after_step ? 1 : 0) << "after step " << i;
    }
    pump_for(450ms);  // past every timer: none may run the hook again
    gate.open();
    gate.view_drawn();
    gate.open_now();
    pump_for(30ms);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(gate.has_run());
  }
}

TEST(SetupGate, TheHookWaitsForTheLoopNotInsideThePagesCall) {
  int runs = 0;
  SetupGate gate([&] { ++runs; });
  gate.open_now();
  EXPECT_EQ(runs, 0);
  ASSERT_TRUE(pump_until([&] { return runs == 1; }, 1s));
}

TEST(SetupGate, AGateDestroyedBeforeItRunsLeavesNothingBehind) {
  int runs = 0;
  {
    SetupGate gate([&] { ++runs; });
    gate.arm(50ms);
    gate.open();
    gate.view_drawn();
    gate.view_drawn();
  }
  pump_for(250ms);
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace tembrix::main
