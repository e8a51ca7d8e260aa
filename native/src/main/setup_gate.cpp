/*
 * Moves one way from waiting, through settling or straight to due, and then to done, where the
 * hook runs from an idle callback. The ways in end in open_now, whose state check lets a single
 * idle source be queued however many timers, draws or calls arrive. The sources carry a raw
 * pointer to the gate, so the destructor must remove those still pending.
 */
#include "main/setup_gate.h"

#include <utility>

namespace tembrix::main {

SetupGate::SetupGate(std::function<void()> run) : run_(std::move(run)) {}

SetupGate::~SetupGate() {
  cancel_timers();
  if (idle_) g_source_remove(std::exchange(idle_, 0));
}

void SetupGate::cancel_timers() {
  if (fallback_) g_source_remove(std::exchange(fallback_, 0));
  if (settle_) g_source_remove(std::exchange(settle_, 0));
}

void SetupGate::arm(std::chrono::milliseconds delay) {
  if (state_ != State::waiting || fallback_) return;
  fallback_ = g_timeout_add(
      static_cast<guint>(delay.count()),
      +[](gpointer self) -> gboolean {
        auto* gate = static_cast<SetupGate*>(self);
        // Returning G_SOURCE_REMOVE drops this source, so its id is cleared first; otherwise
        // cancel_timers, called from open_now, would remove it as well.
        gate->fallback_ = 0;
        g_message("the boot page has not said its first screen is up; the setup hook runs now");
        gate->open_now();
        return G_SOURCE_REMOVE;
      },
      this);
}

void SetupGate::open() {
  if (state_ != State::waiting) return;
  state_ = State::settling;
  settle_ = g_timeout_add(
      static_cast<guint>(settle_limit.count()),
      +[](gpointer self) -> gboolean {
        auto* gate = static_cast<SetupGate*>(self);
        gate->settle_ = 0;
        gate->open_now();
        return G_SOURCE_REMOVE;
      },
      this);
}

bool SetupGate::view_drawn() {
  if (state_ == State::waiting) return true;
  if (state_ != State::settling) return false;
  // The first draw gives 1 < 2 and keeps the watch; the second queues the hook.
  if (++draws_seen_ < draws_to_wait) return true;
  open_now();
  return false;
}

void SetupGate::open_now() {
  if (state_ == State::due || state_ == State::done) return;
  state_ = State::due;
  cancel_timers();
  // Below the toolkit's redraw priority, so a frame already due is drawn first.
  idle_ = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &SetupGate::run_now, this, nullptr);
}

gboolean SetupGate::run_now(gpointer self) {
  auto* gate = static_cast<SetupGate*>(self);
  gate->idle_ = 0;
  gate->state_ = State::done;
  if (gate->run_) gate->run_();
  return G_SOURCE_REMOVE;
}

}  // namespace tembrix::main
