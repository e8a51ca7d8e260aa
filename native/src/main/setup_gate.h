#pragma once
// When the setup hook runs. Its status reads hold the UI thread for tens of
// milliseconds; run while the boot page loads, they hold up its first screen
// by as much, because the web process waits on the UI process to start and
// to put each frame on screen. So the hook waits until the boot page says its
// first screen is up (or that it is leaving for the dashboard) and the view
// has drawn what the page handed over. A window that starts hidden has no
// screen to wait for, and a page that never says lets the hook run after a
// fallback delay. UI thread only.

#include <glib.h>

#include <chrono>
#include <functional>

namespace tembrix::main {

// What the boot page sends once its first screen is on screen.
inline constexpr const char* first_screen_event = "tembrix://boot/first_screen";

class SetupGate {
 public:
  explicit SetupGate(std::function<void()> run);
  ~SetupGate();
  SetupGate(const SetupGate&) = delete;
  SetupGate& operator=(const SetupGate&) = delete;

  // Starts the fallback: the hook runs after `delay` unless opened before.
  void arm(std::chrono::milliseconds delay);
  // The page's first screen has been handed over: the hook runs once the
  // view has drawn twice more (the first draw may be a frame queued before
  // that screen), or after a short while if the view does not draw.
  void open();
  // Tells the gate the view has drawn; false once it no longer cares.
  bool view_drawn();
  // The hook runs at the loop's next idle moment, once the work in hand is
  // done. Later opens do nothing.
  void open_now();
  bool has_run() const { return state_ == State::done; }

 private:
  enum class State { waiting, settling, due, done };
  static constexpr int draws_to_wait = 2;
  static constexpr std::chrono::milliseconds settle_limit{150};
  static gboolean run_now(gpointer self);
  void cancel_timers();

  std::function<void()> run_;
  State state_ = State::waiting;
  int draws_seen_ = 0;
  guint fallback_ = 0;
  guint settle_ = 0;
  guint idle_ = 0;
};

}  // namespace tembrix::main
