#pragma once
// The small answers the uninstall screen needs around the uninstall script.

#include <array>
#include <filesystem>
#include <string_view>

namespace tembrix::system {

// System-level traces of the daemon; any one of them means the uninstall
// script must run as administrator.
inline constexpr std::array<std::string_view, 7> system_artefacts = {
    "/var/tembrix",
    "/Library/LaunchDaemons/com.tembrix.daemon.plist",
    "/etc/systemd/system/tembrix-daemon.service",
    "/etc/sudoers.d/tembrix-claude",
    "/etc/sudoers.d/tembrix",
    "/usr/local/bin/tembrix-claude-bridge",
    "/usr/local/bin/tembrix-fleet",
};

// `root` lets tests put the artefacts under a temporary directory.
bool uninstall_needs_admin(const std::filesystem::path& root = "/");

}  // namespace tembrix::system
