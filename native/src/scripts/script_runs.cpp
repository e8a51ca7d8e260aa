#include "scripts/script_runs.h"

#include <atomic>

namespace tembrix::scripts {
namespace {

std::atomic<std::uint64_t> runs_started{0};
std::atomic<int> runs_under_way{0};

}  // namespace

ScriptRunUnderWay::ScriptRunUnderWay() {
  // Counted as started first: a look between the two steps still sees it.
  runs_started.fetch_add(1);
  runs_under_way.fetch_add(1);
}

ScriptRunUnderWay::~ScriptRunUnderWay() { runs_under_way.fetch_sub(1); }

bool ScriptRunLook::ran_since_last_look() {
  // A run counts from its start to its end, so one that was going at the last
  // look and has ended since still counts now.
  const bool under_way = runs_under_way.load() > 0;
  const std::uint64_t started = runs_started.load();
  const bool ran = under_way || under_way_at_last_look_ || (looked_ && started != started_seen_);
  under_way_at_last_look_ = under_way;
  started_seen_ = started;
  looked_ = true;
  return ran;
}

}  // namespace tembrix::scripts
