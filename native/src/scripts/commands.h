#pragma once

#include "bridge/command.h"

namespace tembrix::scripts {

// run_remote_script and run_remote_script_admin: download, then run as the
// user or as administrator. Both are background commands.
void add_scripts_commands(bridge::CommandTable& table);

}  // namespace tembrix::scripts
