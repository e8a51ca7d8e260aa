#include "daemon_link/launcher.h"

#include <glib.h>

#include "base/environment.h"
#include "base/format.h"
#include "base/process.h"
#include "base/text.h"
#include "daemon_link/daemon_status.h"
#include "daemon_link/locations.h"

namespace tembrix::daemon_link {
namespace {

// The path's own bytes: single quotes carry any of them, while display text
// would name a file that is not there when the home is not UTF-8.
std::string quoted_path(const std::filesystem::path& path) { return base::shell_quote(path.native()); }

}  // namespace

std::string launcher_script(const std::filesystem::path& launcher, const std::filesystem::path& log) {
  return base::format(
      "export PATH=\"/usr/local/bin:/opt/homebrew/bin:/usr/bin:/bin:/usr/sbin:/sbin:$PATH\"; "
      "(echo \"---\"; date; echo \"boot_url spawn from desktop app\"; "
      "TEMBRIX_SKIP_SELF_UPDATE=1 TEMBRIX_NONINTERACTIVE=1 {} --background; echo \"exit=$?\") >> {} 2>&1 &",
      quoted_path(launcher), quoted_path(log));
}

void launch_daemon() {
  const auto launcher = launcher_program_path();
  const auto log = launcher_log_path();
  const auto data = data_dir();
  if (!launcher || !log || !data) {
    g_debug("daemon not started: no home directory");
    return;
  }
  if (!base::path_exists(*launcher)) {
    g_debug("daemon not started: no launcher at %s", launcher->c_str());
    return;
  }
  std::error_code failed;
  std::filesystem::create_directories(*data, failed);
  if (failed) g_debug("could not create %s: %s", data->c_str(), failed.message().c_str());
  g_message("starting the daemon with %s (its output goes to %s)", launcher->c_str(), log->c_str());
  // The script ends with "&": the shell exits at once and the subshell that
  // runs the launcher lives on, detached from us.
  if (auto started = base::spawn_detached({.argv = {"/bin/sh", "-c", launcher_script(*launcher, *log)},
                                           .in = base::Stdio::null,
                                           .out = base::Stdio::null,
                                           .err = base::Stdio::null});
      !started)
    g_message("could not start the daemon's launcher: %s", started.error().c_str());
}

std::string boot_url() {
  const DaemonStatus status = daemon_status();
  if (status.alive) return status.connect_url.value_or(base_url() + "/");
  if (is_installed_check()) {
    launch_daemon();
    // Read at once: the daemon is not waited for, so this is the last URL the
    // previous run left on disk, if any.
    if (auto url = read_disk_connect_url()) return *url;
  }
  return base_url() + "/";
}

}  // namespace tembrix::daemon_link
