#pragma once
// The platform facilities pages may use besides the program's commands:
// events, application information, the window, process exit and restart, and
// shell-open. They travel through the same bridge and the same access rules.

#include <functional>
#include <string>

#include "bridge/command.h"

namespace tembrix::bridge {

struct PlatformHooks {
  std::function<void()> show_window, hide_window, focus_window;
  // Delivers an event to the pages that may hear it.
  std::function<void(const std::string& event, const json& payload)> emit;
  std::function<void(int code)> exit;
  // Before a restart starts the new copy: lets go of what only one copy may
  // hold (the application identifier), or the new copy would hand over to
  // this one and end.
  std::function<void()> before_restart;
};

void add_platform_commands(CommandTable& table, PlatformHooks hooks);

// The file this program runs from: once an upgrade has replaced the running
// file, the one now at its path. Empty if it cannot be told.
std::string program_file();

// Starts the desktop opener for an address; "open: {}" when it cannot start.
Answer open_with_desktop(const std::string& address);

}  // namespace tembrix::bridge
