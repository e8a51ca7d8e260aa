#pragma once
// The boot page cannot choose its first screen before it knows the daemon's
// status, and on a machine without a pid file that read is two scans of every
// process: tens of milliseconds between the page's first script and its first
// screen. So the program begins one read as it starts, while its window and
// web view come up, and the first status call that arrives soon after its end
// gets its answer. Every other call reads afresh.

#include <chrono>
#include <functional>

#include "daemon_link/daemon_status.h"

namespace tembrix::daemon_link {

// The rule alone, without threads: one read, one taker, and only while the
// answer is fresh. Used on one thread.
class HeadStartSlot {
 public:
  using Clock = std::chrono::steady_clock;
  using Taker = std::function<void(const DaemonStatus&)>;
  // An answer older than this is not handed out: the caller reads afresh.
  static constexpr std::chrono::milliseconds fresh_for{2000};

  void begin();
  void finish(DaemonStatus status, Clock::time_point now);
  // True when `taker` got, or will get once the read ends, the head start's
  // answer; false when the caller must read for itself.
  bool take(Taker taker, Clock::time_point now);

 private:
  enum class State { not_begun, reading, ready, spent };
  State state_ = State::not_begun;
  DaemonStatus status_;
  Clock::time_point finished_at_;
  Taker waiting_;
};

// Begins the read on a worker; call once, on the UI thread, before its loop
// runs.
void begin_status_head_start();

// The page command's answer: the head start's when it is there to take,
// otherwise a read of its own. On the UI thread.
void answer_daemon_status(std::function<void(const DaemonStatus&)> answer);

}  // namespace tembrix::daemon_link
