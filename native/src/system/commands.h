/*
 * Declares how the system commands are registered and which callbacks quitting uses.
 */
#pragma once

#include <functional>

#include "bridge/command.h"
#include "system/app_state.h"

namespace tembrix::system {

// Either hook may stay empty: quit_app skips it and ends the program all the same.
struct QuitHooks {
  std::function<void()> hide_main_window;
  std::function<void(int code)> request_exit;
};

// uninstall_needs_admin, app_bundle_path, quit_app, show_notification,
// set_pending_count.
void add_system_commands(bridge::CommandTable& table, AppState& state, QuitHooks quit);

}  // namespace tembrix::system
