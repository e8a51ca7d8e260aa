#pragma once
// The page commands served by the daemon link: status, connect info, the
// control requests and the boot address.

#include "bridge/command.h"

namespace tembrix::daemon_link {

void add_daemon_link_commands(bridge::CommandTable& table);

}  // namespace tembrix::daemon_link
