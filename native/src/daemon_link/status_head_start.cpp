/*
 * Hands one early status read to at most one caller. begin_status_head_start reads on a background
 * worker and posts the result to the UI thread, so the slot needs no lock. answer_daemon_status
 * takes that result, waits for it, or reads for itself.
 */
#include "daemon_link/status_head_start.h"

#include <utility>

#include "webview/runtime.h"
#include "webview/ui_thread.h"

namespace tembrix::daemon_link {

void HeadStartSlot::begin() {
  if (state_ == State::not_begun) state_ = State::reading;
}

void HeadStartSlot::finish(DaemonStatus status, Clock::time_point now) {
  if (state_ != State::reading) return;
  if (auto taker = std::exchange(waiting_, nullptr)) {
    // Spent before the call, so a take made from inside the taker gets false.
    state_ = State::spent;
    taker(status);
    return;
  }
  status_ = std::move(status);
  finished_at_ = now;
  state_ = State::ready;
}

bool HeadStartSlot::take(Taker taker, Clock::time_point now) {
  switch (state_) {
    case State::reading:
      if (waiting_) return false;
      waiting_ = std::move(taker);
      return true;
    case State::ready:
      state_ = State::spent;
      // A read finished at 30 ms is still given out at 2030 ms but not at 2031 ms.
      if (now - finished_at_ > fresh_for) return false;
      taker(status_);
      return true;
    case State::not_begun:
    case State::spent: return false;
  }
  return false;
}

namespace {

// Touched only on the UI thread.
HeadStartSlot& slot() {
  static HeadStartSlot head_start;
  return head_start;
}

}  // namespace

void begin_status_head_start() {
  slot().begin();
  webview::run_in_background([] {
    auto status = std::make_shared<DaemonStatus>(daemon_status());
    webview::post_to_ui([status] { slot().finish(std::move(*status), HeadStartSlot::Clock::now()); });
  });
}

void answer_daemon_status(std::function<void(const DaemonStatus&)> answer) {
  if (slot().take(answer, HeadStartSlot::Clock::now())) return;
  answer(daemon_status());
}

}  // namespace tembrix::daemon_link
