#pragma once
// The daemon's boot-time service. systemd holds the state; switching it needs
// administrator rights, asking does not.

#include <expected>
#include <string>

#include "scripts/run_script.h"

namespace tembrix::system {

inline constexpr const char* autostart_unit = "tembrix-daemon";
inline constexpr const char* enable_autostart_command = "systemctl enable --now tembrix-daemon";
// Also run by the tray's quit action: without the unit (a user-space
// install) the failure is swallowed.
inline constexpr const char* disable_autostart_command = "systemctl disable --now tembrix-daemon 2>/dev/null || true";

std::expected<scripts::RunScriptResult, std::string> enable_autostart();
std::expected<scripts::RunScriptResult, std::string> disable_autostart();
// `systemctl is-enabled tembrix-daemon` ended normally with status 0.
std::expected<bool, std::string> autostart_enabled();

}  // namespace tembrix::system
