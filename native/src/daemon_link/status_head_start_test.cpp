#include "daemon_link/status_head_start.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tembrix::daemon_link {
namespace {

using namespace std::chrono_literals;
using Clock = HeadStartSlot::Clock;

DaemonStatus alive_with(std::uint32_t pid) {
  DaemonStatus status;
  status.alive = true;
  status.pid = pid;
  return status;
}

// Each case is a sequence of steps on one slot; a take records what its
// caller was told: "mine" (the head start's answer, now or at the read's
// end) or "read" (it must read for itself).
TEST(StatusHeadStart, OneTakerGetsTheAnswerWhileItIsFresh) {
  enum Kind { begin, finish, take };
  struct Step {
    Kind kind;
    std::chrono::milliseconds at;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> told;  // one entry per take, in order
    int answered;                   // takers that got pid 41, at any time
  };
  const auto fresh = HeadStartSlot::fresh_for;
  const std::vector<Case> cases = {
      {"the page asks after the read", {{begin, 0ms}, {finish, 30ms}, {take, 300ms}}, {"mine"}, 1},
      {"the page asks during the read", {{begin, 0ms}, {take, 10ms}, {finish, 30ms}}, {"mine"}, 1},
      {"a second call reads for itself",
       {{begin, 0ms}, {finish, 30ms}, {take, 40ms}, {take, 50ms}},
       {"mine", "read"},
       1},
      {"a second call during the read does not wait",
       {{begin, 0ms}, {take, 5ms}, {take, 6ms}, {finish, 30ms}},
       {"mine", "read"},
       1},
      {"a stale answer is not handed out",
       {{begin, 0ms}, {finish, 30ms}, {take, 30ms + fresh + 1ms}, {take, 30ms + fresh + 2ms}},
       {"read", "read"},
       0},
      {"just fresh", {{begin, 0ms}, {finish, 30ms}, {take, 30ms + fresh}}, {"mine"}, 1},
      {"never begun", {{take, 0ms}, {finish, 30ms}, {take, 40ms}}, {"read", "read"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadStartSlot slot;
    const auto t0 = Clock::now();
    std::vector<std::string> told;
    int answered = 0;
    for (const auto& step : c.steps) {
      switch (step.kind) {
        case begin: slot.begin(); break;
        case finish: slot.finish(alive_with(41), t0 + step.at); break;
        case take: {
          const bool mine = slot.take(
              [&](const DaemonStatus& status) {
                if (status.pid == 41u) ++answered;
              },
              t0 + step.at);
          told.push_back(mine ? "mine" : "read");
          break;
        }
      }
    }
    EXPECT_EQ(told, c.told);
    EXPECT_EQ(answered, c.answered);
  }
}

}  // namespace
}  // namespace tembrix::daemon_link
