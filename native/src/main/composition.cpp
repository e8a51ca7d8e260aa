#include "main/composition.h"

#include "bridge/platform_commands.h"
#include "daemon_link/commands.h"
#include "main/app.h"
#include "main/single_instance.h"
#include "scripts/commands.h"
#include "system/autostart_commands.h"
#include "shell/setup_hook.h"
#include "shell/tray_menu.h"
#include "system/commands.h"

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
                 .before_restart = [&app] { app.release_identifier(); },
             });
  system_integration::add_system_commands(
      table, app.state(),
      system_integration::QuitHooks{
          .hide_main_window = [&app] { if (auto* w = app.main_window()) w->hide(); },
          .request_exit = [&app](int code) { app.request_exit(code); },
      });
}

std::expected<void, std::string> run_setup_hook(App& app) { return shell::setup_hook(app); }

void bring_forward_for_another_start(App& app, const ActivationRequest& request) {
  g_message("another start asked for the window");
  if (auto* window = app.main_window(); window && request.startup_id) window->set_startup_id(*request.startup_id);
  shell::handle_menu_item(app, "dashboard");
}
