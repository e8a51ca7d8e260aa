#include "shell/daemon_watcher.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "base/format.h"
#include "base/text.h"
#include "bridge/app_config.h"
#include "daemon_link/daemon_status.h"
#include "daemon_link/launcher.h"
#include "daemon_link/locations.h"
#include "shell/tray_images.h"
#include "shell/tray_menu.h"
#include "webview/runtime.h"
#include "webview/tray.h"
#include "webview/ui_thread.h"

namespace shell {
namespace {

// The three tray requests of a change, each on the UI thread.
void set_tray_tooltip(bool alive) {
  if (auto* tray = webview::find_tray(tray_id)) tray->set_tooltip(tray_tooltip(alive));
}

void clear_tray_label() {
  if (auto* tray = webview::find_tray(tray_id)) tray->set_label("");
}

void set_tray_image(bool alive) {
  const auto& image = alive ? running_tray_image() : stopped_tray_image();
  if (auto* tray = webview::find_tray(tray_id)) (void)tray->set_image({image, tray_image_side, tray_image_side});
}

// A test build may poll faster when asked (TEMBRIX_TEST_WATCHER_PERIOD_MS), so
// an endurance run goes through hundreds of stops and restarts in minutes.
std::chrono::milliseconds period_of_this_run() {
  if (!config::test_hooks()) return watcher_period;
  const char* text = std::getenv("TEMBRIX_TEST_WATCHER_PERIOD_MS");
  // The pid rule is the plain unsigned decimal one.
  const auto ms = text ? daemon_link::parse_pid(text) : std::nullopt;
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

std::string setup_script(const std::string& base) {
  return base::format(
      "(function(){ try { var p = window.location.pathname || ''; if (!p.startsWith('/setup')) { "
      "window.location.replace({}); } } catch(e){} })();",
      base::js_string_literal(base + "/setup"));
}

PollOutcome WatcherLogic::poll(bool alive, const std::function<bool()>& installed) {
  PollOutcome outcome;
  outcome.alive = alive;
  outcome.state_changed = previous_alive_ != alive;
  if (!alive && previous_alive_ == true)
    outcome.recovery = installed() ? PollOutcome::Recovery::relaunch_and_go_home : PollOutcome::Recovery::go_to_setup;
  previous_alive_ = alive;
  return outcome;
}

void run_watcher(const WatcherPorts& ports, std::chrono::milliseconds period, std::stop_token stop) {
  WatcherLogic logic;
  std::mutex mutex;
  std::condition_variable_any wake;
  for (;;) {
    {
      std::unique_lock lock(mutex);
      wake.wait_for(lock, stop, period, [] { return false; });
    }
    if (stop.stop_requested()) return;
    const auto outcome = logic.poll(ports.alive(), ports.installed);
    if (outcome.state_changed) ports.show_state(outcome.alive);
    switch (outcome.recovery) {
      case PollOutcome::Recovery::relaunch_and_go_home:
        ports.launch();
        ports.go_home();
        break;
      case PollOutcome::Recovery::go_to_setup:
        ports.go_setup();
        break;
      case PollOutcome::Recovery::none:
        break;
    }
  }
}

WatcherPorts watcher_ports(const std::shared_ptr<Desktop>& desktop) {
  const std::string to_setup = setup_script(daemon_link::base_url());
  WatcherPorts ports;
  ports.alive = [] { return daemon_link::daemon_status().alive; };
  ports.installed = [] { return daemon_link::is_installed_check(); };
  ports.launch = [] { daemon_link::launch_daemon(); };
  ports.show_state = [desktop](bool alive) {
    // Each tray request is awaited, one after the other; the event is not.
    ui::invoke([alive] { set_tray_tooltip(alive); });
    ui::invoke([] { clear_tray_label(); });
    ui::invoke([alive] { set_tray_image(alive); });
    ui::post([desktop, alive] { desktop->emit(daemon_state_event, daemon_state_payload(alive)); });
  };
  ports.go_home = [desktop] {
    ui::post([desktop] { desktop->load_pages_root(); });
  };
  ports.go_setup = [desktop, to_setup] {
    ui::post([desktop, to_setup] { desktop->run_page_script(to_setup); });
  };
  return ports;
}

void daemon_watcher(App& app) {
  runtime::spawn([ports = watcher_ports(desktop_of(app))] { run_watcher(ports, period_of_this_run()); });
}

}  // namespace shell
