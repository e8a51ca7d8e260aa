#include "system/autostart.h"

#include "base/format.h"
#include "base/process.h"

namespace system_integration {

std::expected<scripts::RunScriptResult, std::string> enable_autostart() {
  return scripts::run_privileged({enable_autostart_command});
}

std::expected<scripts::RunScriptResult, std::string> disable_autostart() {
  return scripts::run_privileged({disable_autostart_command});
}

std::expected<bool, std::string> autostart_enabled() {
  base::ProcessSpec spec;
  spec.argv = {"systemctl", "is-enabled", autostart_unit};
  spec.in = base::Stdio::inherit;
  // Captured only to keep the state word off the program's own output.
  spec.out = base::Stdio::pipe;
  spec.err = base::Stdio::pipe;
  auto outcome = base::run_and_wait(spec);
  if (!outcome) return std::unexpected(base::format("systemctl is-enabled: {}", outcome.error().message));
  return outcome->exit_code == 0;
}

}  // namespace system_integration
