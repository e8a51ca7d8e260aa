/*
 * Polls the daemon from one background task and turns changes into tray, event and window effects.
 * run_watcher asks the hooks for the facts, WatcherLogic compares them with the previous poll and
 * returns a PollOutcome, and run_watcher carries that out through the hooks again. watcher_hooks
 * binds them to the real daemon, the tray and the Desktop. The tray is held weakly and the Desktop
 * shared, so a late UI task may find the tray gone but still has its desktop.
 */
#include "shell/daemon_watcher.h"

#include <glib.h>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "base/format.h"
#include "base/text.h"
#include "config/app_config.h"
#include "daemon_link/daemon_status.h"
#include "daemon_link/launcher.h"
#include "daemon_link/locations.h"
#include "scripts/script_runs.h"
#include "shell/tray_images.h"
#include "shell/tray_menu.h"
#include "webview/runtime.h"
#include "webview/tray.h"
#include "webview/ui_thread.h"

namespace tembrix::shell {
namespace {

// The three tray requests of a change, each on the UI thread.
void set_tray_tooltip(const std::weak_ptr<webview::Tray>& icon, bool alive) {
  if (auto tray = icon.lock()) tray->set_tooltip(tray_tooltip(alive));
}

void clear_tray_label(const std::weak_ptr<webview::Tray>& icon) {
  if (auto tray = icon.lock()) tray->set_label("");
}

void set_tray_image(const std::weak_ptr<webview::Tray>& icon, bool alive) {
  const auto& image = alive ? running_tray_image() : stopped_tray_image();
  if (auto tray = icon.lock())
    if (auto set = tray->set_image({image, tray_image_side, tray_image_side}); !set)
      g_message("tray image not changed: %s", set.error().c_str());
}

// A test build may poll faster when asked (TEMBRIX_TEST_WATCHER_PERIOD_MS), so
// an endurance run goes through hundreds of stops and restarts in minutes.
std::chrono::milliseconds period_of_this_run() {
  if (!config::test_hooks()) return watcher_period;
  const char* text = std::getenv("TEMBRIX_TEST_WATCHER_PERIOD_MS");
  // The pid rule is the plain unsigned decimal one.
  const auto ms = text ? daemon_link::parse_pid(text) : std::nullopt;
  // Text that does not parse, or a value below 10, leaves the normal period: "50" gives 50 ms, "5"
  // gives 5000 ms.
  return ms && *ms >= 10 ? std::chrono::milliseconds(*ms) : watcher_period;
}

}  // namespace

std::string state_word(bool alive) { return alive ? "running" : "stopped"; }

std::string tray_tooltip(bool alive) { return alive ? "Tembrix — Running" : "Tembrix — Stopped"; }

nlohmann::ordered_json daemon_state_payload(bool alive) {
  nlohmann::ordered_json payload;
  payload["alive"] = alive;
  payload["state"] = state_word(alive);
  return payload;
}

// The URL goes in as a JavaScript literal that brings its own quotes, so a quote in `base` cannot
// end the string early. location.replace leaves no history entry to go back to.
std::string setup_script(const std::string& base) {
  return base::format(
      "(function(){ try { var p = window.location.pathname || ''; if (!p.startsWith('/setup')) { "
      "window.location.replace({}); } } catch(e){} })();",
      base::js_string_literal(base + "/setup"));
}

PollOutcome WatcherLogic::poll(bool alive, const std::function<bool()>& installed, bool script_ran) {
  PollOutcome outcome;
  outcome.alive = alive;
  // An empty optional differs from both true and false, so the first poll counts as a change and
  // announces the starting state.
  outcome.state_changed = previous_alive_ != alive;
  // Empty does not equal true either, so a daemon that is down at the first poll brings no
  // recovery. A stop excused by script_ran is used up: the next poll compares false with false.
  if (!alive && previous_alive_ == true && !script_ran)
    outcome.recovery = installed() ? PollOutcome::Recovery::relaunch_and_go_home : PollOutcome::Recovery::go_to_setup;
  previous_alive_ = alive;
  return outcome;
}

void run_watcher(const WatcherHooks& hooks, std::chrono::milliseconds period, std::stop_token stop) {
  WatcherLogic logic;
  std::mutex mutex;
  std::condition_variable_any wake;
  for (;;) {
    {
      std::unique_lock lock(mutex);
      // The predicate stays false, so only the period's end or a stop request ends the wait.
      wake.wait_for(lock, stop, period, [] { return false; });
    }
    if (stop.stop_requested()) return;
    // Asked before the status: a script that stops the daemon and ends
    // between the two reads still counts.
    const bool script_ran = hooks.script_ran && hooks.script_ran();
    const auto outcome = logic.poll(hooks.alive(), hooks.installed, script_ran);
    if (outcome.state_changed) {
      g_message("the daemon is %s", state_word(outcome.alive).c_str());
      hooks.show_state(outcome.alive);
    }
    switch (outcome.recovery) {
      case PollOutcome::Recovery::relaunch_and_go_home:
        g_message("the daemon stopped: starting it again and sending the window to the boot page");
        hooks.launch();
        hooks.go_home();
        break;
      case PollOutcome::Recovery::go_to_setup:
        g_message("the daemon stopped and is no longer installed: sending the window to the setup page");
        hooks.go_setup();
        break;
      case PollOutcome::Recovery::none: break;
    }
  }
}

WatcherHooks watcher_hooks(const std::shared_ptr<Desktop>& desktop, std::weak_ptr<webview::Tray> tray) {
  const std::string to_setup = setup_script(daemon_link::base_url());
  WatcherHooks hooks;
  // Only the alive flag matters here: the connect URL is left unread.
  hooks.alive = [] { return daemon_link::running_daemon_pid().has_value(); };
  hooks.installed = [] { return daemon_link::is_installed_check(); };
  // The look changes with each call; behind a shared_ptr, copies of the hooks keep one common
  // memory of it.
  hooks.script_ran = [look = std::make_shared<scripts::ScriptRunLook>()] { return look->ran_since_last_look(); };
  hooks.launch = [] { daemon_link::launch_daemon(); };
  hooks.show_state = [desktop, tray](bool alive) {
    // Each tray request is awaited, one after the other; the event is not.
    webview::invoke_on_ui([&tray, alive] { set_tray_tooltip(tray, alive); });
    webview::invoke_on_ui([&tray] { clear_tray_label(tray); });
    webview::invoke_on_ui([&tray, alive] { set_tray_image(tray, alive); });
    // Captures by value, unlike the awaited requests above, because show_state can return before
    // this runs.
    webview::post_to_ui([desktop, alive] { desktop->emit(daemon_state_event, daemon_state_payload(alive)); });
  };
  hooks.go_home = [desktop] { webview::post_to_ui([desktop] { desktop->load_pages_root(); }); };
  hooks.go_setup = [desktop, to_setup] {
    webview::post_to_ui([desktop, to_setup] { desktop->run_page_script(to_setup); });
  };
  return hooks;
}

void daemon_watcher(const std::shared_ptr<Desktop>& desktop, std::weak_ptr<webview::Tray> tray) {
  webview::run_in_background(
      [hooks = watcher_hooks(desktop, std::move(tray))] { run_watcher(hooks, period_of_this_run()); });
}

}  // namespace tembrix::shell
