#pragma once
// The daemon watcher: one background task that polls the daemon's status for
// the life of the process, keeps the tray in step, tells the pages about each
// change and, when a daemon seen running stops, starts it again and sends the
// window home (or, if it was uninstalled, to the setup page).

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "shell/desktop.h"

namespace tembrix::webview {
class Tray;
}

namespace tembrix::shell {

inline constexpr std::chrono::milliseconds watcher_period{5000};
inline constexpr const char* daemon_state_event = "tembrix://daemon_state";

std::string state_word(bool alive);                       // "running" / "stopped"
std::string tray_tooltip(bool alive);                     // "Tembrix — Running" / "Tembrix — Stopped"
nlohmann::ordered_json daemon_state_payload(bool alive);  // {"alive":..,"state":..}
// Sends the window to base + "/setup" unless its path already starts there.
std::string setup_script(const std::string& base);

// What a poll asks for.
struct PollOutcome {
  enum class Recovery { none, relaunch_and_go_home, go_to_setup };
  bool state_changed = false;  // update the tray and announce the state
  bool alive = false;
  Recovery recovery = Recovery::none;

  bool operator==(const PollOutcome&) const = default;
};

// The watcher's decisions, apart from its effects. Everything depends only on
// changes: one announcement per change, one recovery per observed stop.
class WatcherLogic {
 public:
  // `installed` is asked only when a daemon seen running has stopped. A stop
  // while an install or uninstall script ran (`script_ran`) is the script's
  // doing: it is announced, but nothing is started and the window stays.
  PollOutcome poll(bool alive, const std::function<bool()>& installed, bool script_ran = false);

 private:
  // The last state and the previous alive flag are the same fact; nothing
  // is known before the first poll.
  std::optional<bool> previous_alive_;
};

// The effects a poll may cause. `alive`, `installed` and `launch` run on the
// watcher's thread; the others are handed to the UI thread by the hooks.
struct WatcherHooks {
  std::function<bool()> alive;
  std::function<bool()> installed;
  // Asked at every poll: whether a script run was under way since the last.
  std::function<bool()> script_ran;
  std::function<void()> launch;
  std::function<void(bool alive)> show_state;  // tray (awaited) and event
  std::function<void()> go_home;
  std::function<void()> go_setup;
};

// Waits `period`, polls, and again, until `stop` is requested (never, in the
// program). The wait starts after each poll's work.
void run_watcher(const WatcherHooks& hooks, std::chrono::milliseconds period, std::stop_token stop = {});

// The program's hooks: the real status reader and launcher, the tray its
// owner handed over (left alone once it is gone), and this desktop's window
// and events. The product origin is read now, once.
WatcherHooks watcher_hooks(const std::shared_ptr<Desktop>& desktop, std::weak_ptr<webview::Tray> tray);

// Starts the watcher on the shared runtime, polling every 5 s.
void daemon_watcher(const std::shared_ptr<Desktop>& desktop, std::weak_ptr<webview::Tray> tray);

}  // namespace tembrix::shell
