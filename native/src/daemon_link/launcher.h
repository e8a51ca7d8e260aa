#pragma once
// Background start of an installed daemon through its per-user launcher, and
// the address the window should show. The start is fire and forget: callers
// learn that the daemon came up only from the status reader.

#include <filesystem>
#include <string>

namespace tembrix::daemon_link {

// The /bin/sh script that runs the launcher in a detached subshell and appends
// everything it prints to the launcher log.
std::string launcher_script(const std::filesystem::path& launcher, const std::filesystem::path& log);

// Returns once the shell is started (or failed to start); never reports.
void launch_daemon();

// The connect URL when one is known, else the product origin + "/"; starts
// an installed daemon that is not running.
std::string boot_url();

}  // namespace tembrix::daemon_link
