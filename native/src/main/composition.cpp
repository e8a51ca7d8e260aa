/*
 * Joins App to the features around it: it fills the command table, ties closing the window to the
 * tray host, builds the tray and starts the daemon watcher, and answers another start of the
 * program. The features get closures or a Desktop over App rather than App itself. These hold it
 * by reference, so App must outlive their use. register_commands() has to run before the main
 * window is created, or the facilities are never attached to it.
 */
#include "main/composition.h"

#include "bridge/facility_commands.h"
#include "bridge/platform_commands.h"
#include "config/app_config.h"
#include "daemon_link/commands.h"
#include "main/app.h"
#include "main/app_desktop.h"
#include "main/single_instance.h"
#include "scripts/commands.h"
#include "shell/close_rule.h"
#include "shell/daemon_watcher.h"
#include "shell/setup_hook.h"
#include "shell/tray_menu.h"
#include "system/autostart_commands.h"
#include "system/commands.h"
#include "webview/facilities.h"
#include "webview/web_platform.h"

namespace tembrix::main {

void register_commands(App& app) {
  auto& table = app.commands();
  daemon_link::add_daemon_link_commands(table);
  scripts::add_scripts_commands(table);
  system::add_autostart_commands(table);
  bridge::add_platform_commands(table, bridge::PlatformHooks{
                                           .show_window =
                                               [&app] {
                                                 // Looked up when the command runs, not when it is
                                                 // registered, as the window may not exist yet.
                                                 if (auto* w = app.main_window()) w->show();
                                               },
                                           .hide_window =
                                               [&app] {
                                                 if (auto* w = app.main_window()) w->hide();
                                               },
                                           .focus_window =
                                               [&app] {
                                                 if (auto* w = app.main_window()) w->focus();
                                               },
                                           .emit =
                                               [&app](const std::string& event, const bridge::json& payload) {
                                                 app.emit(event, payload);
                                                 app.page_event_sent(event);
                                               },
                                           .exit = [&app](int code) { app.request_exit(code); },
                                           .before_restart = [&app] { app.release_identifier(); },
                                       });
  // Built empty: each facility comes into being when a page first uses it.
  auto facilities = std::make_shared<webview::Facilities>(
      [&app](const std::string& page_uri) { return app.rules().context_of(webview::origin_of(page_uri)).has_value(); });
  webview::grant_notifications_at_start({webview::origin_of(config::pages_root), config::built_in_origin()});
  // App keeps this callback, and with it a share of the facilities, so they last at least as long
  // as App's list of callbacks. The facility commands below are given the same object.
  app.on_window_created([facilities](webview::WebWindow& window) {
    facilities->attach(window);
    webview::attach_web_platform(*facilities);
  });
  bridge::add_facility_commands(table, facilities);
  system::add_system_commands(table, app.state(),
                              system::QuitHooks{
                                  .hide_main_window =
                                      [&app] {
                                        if (auto* w = app.main_window()) w->hide();
                                      },
                                  .request_exit = [&app](int code) { app.request_exit(code); },
                              });
}

std::shared_ptr<const webview::TrayHostMonitor> follow_tray_host(App& app) {
  // Passes a way to find the window instead of a pointer, so the rule can be set up before there
  // is a window.
  auto rule = shell::follow_tray_host([&app] { return app.main_window(); });
  // Replaces App's default of hiding on every close. The monitor is returned for callers that want
  // to watch for a host; the setup hook below ignores it.
  app.set_close_rule(std::move(rule.on_close));
  return rule.monitor;
}

std::expected<void, std::string> run_setup_hook(App& app) {
  // One adapter, shared by both closures below.
  const auto desktop = desktop_of(app);
  return shell::run_setup({
      .build_tray = [&app, desktop](bool daemon_alive) -> std::expected<void, std::string> {
        auto tray = shell::build_tray(desktop, daemon_alive);
        // After a failed build no tray is kept and the close rule stays as it was; the error goes
        // back to the setup code.
        if (!tray) return std::unexpected(tray.error());
        // App holds the owning pointer, while the watcher gets a weak one from app.tray(). That
        // call is made when the watcher starts, so a tray kept by then is seen.
        app.keep_tray(std::move(*tray));
        follow_tray_host(app);
        return {};
      },
      .start_watcher = [&app, desktop] { shell::daemon_watcher(desktop, app.tray()); },
  });
}

void bring_forward_for_another_start(App& app, const ActivationRequest& request) {
  g_message("another start asked for the window");
  // The startup id is set before the window is brought forward, so it is in place when the window
  // is shown. A request without an id, or a missing window, skips just this step.
  if (auto* window = app.main_window(); window && request.startup_id) window->set_startup_id(*request.startup_id);
  // Takes the same path as the tray's dashboard item, so both bring the window back alike.
  shell::handle_menu_item(desktop_of(app), "dashboard");
}

}  // namespace tembrix::main
