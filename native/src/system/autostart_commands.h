#pragma once

#include "bridge/command.h"

namespace system_integration {

// enable_autostart, disable_autostart and autostart_enabled, all background
// commands.
void add_autostart_commands(bridge::CommandTable& table);

}  // namespace system_integration
