#pragma once
// The program's own start-up work, run once on the UI thread right after the
// main window exists: a trace line, the pause marker cleared, the daemon
// started if installed but down, "resume" sent, the tray built and the
// watcher started.

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tembrix::shell {

// "setup() fired at {}  HOME={}  cwd={}  alive_pre={}  is_installed={}\n"
std::string setup_trace_line(std::chrono::system_clock::time_point now, std::string_view home,
                             const std::optional<std::string>& cwd, bool alive_pre, bool installed);

// The two steps that need the application (the composition root gives
// them); everything else is the hook's own. `build_tray` gets whether the
// daemon was alive at the hook's last look.
struct SetupHooks {
  std::function<std::expected<void, std::string>(bool daemon_alive)> build_tray;
  std::function<void()> start_watcher;
};

// Only a failing `build_tray` fails the hook; every other step drops its errors.
std::expected<void, std::string> run_setup(const SetupHooks& hooks);

}  // namespace tembrix::shell
