#include "main/composition.h"

#include "bridge/app_config.h"
#include "bridge/facility_commands.h"
#include "bridge/platform_commands.h"
#include "daemon_link/commands.h"
#include "main/app.h"
#include "scripts/commands.h"
#include "system/autostart_commands.h"
#include "shell/setup_hook.h"
#include "system/commands.h"
#include "webview/facilities.h"
#include "webview/web_platform.h"

void register_commands(App& app) {
  auto& table = app.commands();
  daemon_link::add_daemon_link_commands(table);
  scripts::add_scripts_commands(table);
  system_integration::add_autostart_commands(table);
  bridge::add_platform_commands(
      table, bridge::PlatformHooks{
                 .show_window = [&app] { if (auto* w = app.main_window()) w->show(); },
                 .hide_window = [&app] { if (auto* w = app.main_window()) w->hide(); },
                 .focus_window = [&app] { if (auto* w = app.main_window()) w->focus(); },
                 .emit = [&app](const std::string& event, const bridge::json& payload) { app.emit(event, payload); },
                 .exit = [&app](int code) { app.request_exit(code); },
             });
  // Built empty: each facility comes into being when a page first uses it.
  auto facilities = std::make_shared<webview::Facilities>([&app](const std::string& page_uri) {
    return app.rules().context_of(webview::origin_of(page_uri)).has_value();
  });
  webview::grant_notifications_at_start({webview::origin_of(config::pages_root), config::built_in_origin()});
  app.on_window_created([facilities](webview::WebWindow& window) {
    facilities->attach(window);
    webview::attach_web_platform(*facilities);
  });
  bridge::add_facility_commands(table, facilities);
  system_integration::add_system_commands(
      table, app.state(),
      system_integration::QuitHooks{
          .hide_main_window = [&app] { if (auto* w = app.main_window()) w->hide(); },
          .request_exit = [&app](int code) { app.request_exit(code); },
      });
}

std::expected<void, std::string> run_setup_hook(App& app) { return shell::setup_hook(app); }
