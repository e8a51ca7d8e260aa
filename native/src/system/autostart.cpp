/*
 * Switches the boot-time service through the privileged runner and asks systemctl directly whether
 * it is enabled. In both cases an error means that the command could not be run.
 */
#include "system/autostart.h"

#include "base/format.h"
#include "base/process.h"

namespace tembrix::system {

std::expected<scripts::RunScriptResult, std::string> enable_autostart() {
  return scripts::run_privileged({enable_autostart_command});
}

std::expected<scripts::RunScriptResult, std::string> disable_autostart() {
  return scripts::run_privileged({disable_autostart_command});
}

std::expected<bool, std::string> autostart_enabled() {
  base::ProcessSpec command;
  command.argv = {"systemctl", "is-enabled", autostart_unit};
  command.in = base::Stdio::inherit;
  // Captured only to keep the state word off the program's own output.
  command.out = base::Stdio::pipe;
  command.err = base::Stdio::pipe;
  auto outcome = base::run_and_wait(command);
  if (!outcome) return std::unexpected(base::format("systemctl is-enabled: {}", outcome.error().message));
  // Any other ending, a signal included, counts as not enabled and not as an error.
  return outcome->exit_code == 0;
}

}  // namespace tembrix::system
