#pragma once
// What start-up builds before the loop runs: the access rules and a check
// that the embedded pages are really inside the program.

#include <expected>
#include <string>

#include "bridge/access_rules.h"

namespace tembrix::main {

struct StartupContext {
  bridge::AccessRules rules;
  // Asked for on the command line: the window starts unshown, in the tray.
  bool start_in_tray = false;
};

std::expected<StartupContext, std::string> build_startup_context();

}  // namespace tembrix::main
