#pragma once

#include "bridge/command.h"

namespace tembrix::system {

// enable_autostart, disable_autostart and autostart_enabled, all background
// commands.
void add_autostart_commands(bridge::CommandTable& table);

}  // namespace tembrix::system
