#include "shell/setup_hook.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/environment.h"
#include "base/format.h"
#include "base/handle.h"
#include "base/startup_phases.h"
#include "base/text.h"
#include "daemon_link/control_requests.h"
#include "daemon_link/daemon_status.h"
#include "daemon_link/launcher.h"
#include "daemon_link/locations.h"
#include "webview/runtime.h"

namespace tembrix::shell {
namespace {

std::string wall_clock_text(std::chrono::system_clock::time_point now) {
  const auto since_epoch = now.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count();
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, "%09lld", static_cast<long long>(nanos));
  return base::format("{}.{}s", static_cast<long long>(seconds.count()), fraction);
}

std::optional<std::string> current_dir() {
  std::error_code error;
  auto dir = std::filesystem::current_path(error);
  if (error) return std::nullopt;
  return dir.native();
}

// Replaces the file's content; the directory is not created, and a failure
// only means there is no trace of this start. O_NONBLOCK: a FIFO in the
// file's place that nobody reads fails at once instead of holding the UI
// thread in open.
void write_trace(const std::filesystem::path& path, const std::string& line) {
  const base::unique_fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666));
  if (!file || ::write(file.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    g_debug("no setup trace written to %s", path.c_str());
}

}  // namespace

std::string setup_trace_line(std::chrono::system_clock::time_point now, std::string_view home,
                             const std::optional<std::string>& cwd, bool alive_pre, bool installed) {
  const std::string where = cwd ? base::js_string_literal(base::lossy_utf8(*cwd)) : "(unavailable)";
  return base::format("setup() fired at {}  HOME={}  cwd={}  alive_pre={}  is_installed={}\n", wall_clock_text(now),
                      home, where, alive_pre, installed);
}

std::expected<void, std::string> run_setup(const SetupHooks& hooks) {
  // HOME as set, or "" when unset or not UTF-8: the raw variable, not the
  // home-directory lookup, so the trace and the marker follow it exactly.
  const std::string home = base::utf8_variable("HOME").value_or("");
  const auto now = std::chrono::system_clock::now();
  const auto cwd = current_dir();
  const bool alive_pre = daemon_link::running_daemon_pid().has_value();
  const bool installed = daemon_link::is_installed_check();
  write_trace(daemon_link::setup_trace_path(), setup_trace_line(now, home, cwd, alive_pre, installed));
  base::startup_phase("setup hook: first status read and trace");

  if (!home.empty()) {
    std::error_code failed;
    std::filesystem::remove(daemon_link::pause_flag_path(), failed);
    if (failed) g_debug("pause marker not removed: %s", failed.message().c_str());
  }

  // Read afresh: the daemon may have come or gone since the trace.
  // The installed check is a few stat calls; asking it first spares a machine
  // with nothing installed a second round of process probes on the UI thread.
  g_debug("start: daemon %s, %s", alive_pre ? "alive" : "not alive", installed ? "installed" : "not installed");
  bool alive = alive_pre;
  if (daemon_link::is_installed_check()) {
    alive = daemon_link::running_daemon_pid().has_value();
    if (!alive) daemon_link::launch_daemon();
  }

  webview::run_in_background([] { daemon_link::send_resume(); });

  // The icon shows the state just read; a daemon launched a moment ago turns
  // it green at the watcher's first poll.
  base::startup_phase("setup hook: second status read");
  if (auto tray = hooks.build_tray(alive); !tray) return std::unexpected(tray.error());
  base::startup_phase("setup hook: tray built");
  hooks.start_watcher();
  return {};
}

}  // namespace tembrix::shell
