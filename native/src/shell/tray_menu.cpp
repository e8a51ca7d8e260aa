/*
 * Turns picks from the tray menu into window, page and daemon actions. The ids given to the menu
 * entries are the strings handle_menu_item compares, and build_tray joins the two through a
 * callback. Picks that open a page go out as an event first and, when there is a main window, also
 * as a script that checks the page's origin. Quitting leaves the UI thread, since it pauses and
 * then waits for a privileged command.
 */
#include "shell/tray_menu.h"

#include <glib.h>

#include <chrono>
#include <thread>

#include "base/format.h"
#include "base/text.h"
#include "config/app_config.h"
#include "daemon_link/control_requests.h"
#include "daemon_link/locations.h"
#include "scripts/run_script.h"
#include "scripts/script_runs.h"
#include "shell/inspector.h"
#include "shell/tray_images.h"
#include "system/autostart.h"
#include "webview/runtime.h"

namespace tembrix::shell {
namespace {

using webview::MenuEntry;

// Waited after the quit request whether or not it reached a daemon, so quitting takes at least
// this long.
constexpr auto quit_pause = std::chrono::milliseconds(750);

// Switch and uninstall: the boot page acts on the event, a remote dashboard
// page on the script.
void navigate(const std::shared_ptr<Desktop>& desktop, const std::string& nav_target, const std::string& path) {
  // Emitted even without a main window; the script needs one and is skipped then.
  desktop->emit(nav_event, nav_target);
  if (!desktop->has_main_window()) return;
  desktop->show_and_focus_main_window();
  const std::string target = daemon_link::base_url() + path;
  desktop->run_page_script(origin_guarded_navigation(config::product_domain(), target));
}

}  // namespace

std::vector<MenuEntry> tray_menu_entries() {
  return {
      MenuEntry::item("dashboard", "Go to dashboard"),
      MenuEntry::separator(),
      MenuEntry::item("inspect", "Inspect daemon (live log)"),
      MenuEntry::separator(),
      MenuEntry::item("switch", "Switch provider…"),
      MenuEntry::item("uninstall", "Uninstall Tembrix…"),
      MenuEntry::separator(),
      MenuEntry::item("quit_daemon", "Quit Tembrix"),
  };
}

std::string origin_guarded_navigation(std::string_view domain, std::string_view target) {
  // Only the target is escaped, by js_string_literal, which also adds its quotes; the domain goes
  // between the single quotes unchanged.
  return base::format(
      "(function(){ try { if ((window.location.origin||'').indexOf('{}') >= 0) { window.location.replace({}); } } "
      "catch(e){} })();",
      domain, base::js_string_literal(target));
}

std::expected<std::unique_ptr<webview::Tray>, std::string> build_tray(const std::shared_ptr<Desktop>& desktop,
                                                                      bool daemon_alive) {
  const auto& image = daemon_alive ? running_tray_image() : stopped_tray_image();
  webview::TrayOptions options;
  options.id = tray_id;
  options.image = {image, tray_image_side, tray_image_side};
  options.tooltip = initial_tooltip;
  options.menu = tray_menu_entries();
  // Has to match the id of a menu entry, here the first one.
  options.secondary_activate_item = "dashboard";
  // The callback holds its own reference, so the desktop lives at least as long as the callback
  // does.
  options.on_menu_item = [desktop](const std::string& id) { handle_menu_item(desktop, id); };
  return webview::Tray::create(std::move(options));
}

void handle_menu_item(const std::shared_ptr<Desktop>& desktop, const std::string& id) {
  if (id == "dashboard") {
    if (desktop->has_main_window()) desktop->show_and_focus_main_window();
    // Unlike navigate, the window comes forward before the event and no script replaces the page.
    desktop->emit(nav_event, "dashboard");
  } else if (id == "switch") {
    navigate(desktop, "setup?mode=switch", "/setup?mode=switch");
  } else if (id == "uninstall") {
    navigate(desktop, "uninstall", "/uninstall");
  } else if (id == "inspect") {
    open_inspector();
  } else if (id == "quit_daemon") {
    quit_from_tray(desktop);
  }
}

void quit_from_tray(const std::shared_ptr<Desktop>& desktop) {
  webview::run_in_background([desktop] {
    // Each step's outcome is ignored: the sequence always ends the program.
    // The daemon's stop is this sequence's doing: the watcher leaves it be.
    const scripts::ScriptRunUnderWay stopping_the_daemon;
    g_message("quitting from the tray: the daemon, its boot-time service, then this program");
    daemon_link::send_quit();
    std::this_thread::sleep_for(quit_pause);
    // An error means the command could not be run at all. A failing systemctl does not show here,
    // because the command line ends in "|| true".
    if (auto disabled = scripts::run_privileged({system::disable_autostart_command}); !disabled)
      g_message("boot-time service not disabled: %s", disabled.error().c_str());
    else
      g_debug("boot-time service disable ended with status %d", disabled->exit_code);
    desktop->request_exit(0);
  });
}

}  // namespace tembrix::shell
