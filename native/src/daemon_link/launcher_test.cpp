#include "daemon_link/launcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/environment.h"
#include "daemon_link/locations.h"
#include "daemon_link/test_support.h"
#include "testing/fixtures.h"

namespace tembrix::daemon_link {
namespace {

using daemon_link::wait_in_dir;
using testing::lines_of;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

TEST(LauncherScript, ExactTextWithQuotedPaths) {
  EXPECT_EQ(daemon_link::launcher_script("/home/it's me/.local/bin/tembrix", "/home/it's me/.tembrix/.boot-daemon.log"),
            "export PATH=\"/usr/local/bin:/opt/homebrew/bin:/usr/bin:/bin:/usr/sbin:/sbin:$PATH\"; "
            "(echo \"---\"; date; echo \"boot_url spawn from desktop app\"; "
            "TEMBRIX_SKIP_SELF_UPDATE=1 TEMBRIX_NONINTERACTIVE=1 '/home/it'\\''s me/.local/bin/tembrix' --background; "
            "echo \"exit=$?\") >> '/home/it'\\''s me/.tembrix/.boot-daemon.log' 2>&1 &");
}

// A home whose path needs quoting, with a launcher that records how it ran.
class LauncherHome : public ::testing::Test {
 protected:
  std::filesystem::path home() const { return base.path() / "the user's home"; }
  std::filesystem::path data() const { return home() / ".tembrix"; }
  std::filesystem::path log() const { return data() / ".boot-daemon.log"; }

  void install_recording_launcher() {
    testing::write_script(home() / ".local/bin/tembrix",
                          "echo \"args: $*\"\n"
                          "echo \"env: $TEMBRIX_SKIP_SELF_UPDATE $TEMBRIX_NONINTERACTIVE\"\n"
                          "echo \"path: $PATH\"\n"
                          "exit 3\n");
  }
  // Waits for the detached shell to write its last line.
  std::string finished_log(int starts = 1) {
    const auto done = [&] {
      const std::string text = read_file(log());
      size_t count = 0;
      for (size_t at = 0; (at = text.find("exit=", at)) != std::string::npos; ++at) ++count;
      return count >= static_cast<size_t>(starts);
    };
    EXPECT_TRUE(wait_in_dir(data(), done)) << "the launcher never finished";
    return read_file(log());
  }

  TempDir base{"tembrix-launch-"};
  ScopedEnv home_env{"HOME", home().string()};
  ScopedEnv base_url{"TEMBRIX_BASE_URL", "https://base.test"};
};

TEST_F(LauncherHome, RunsTheLauncherDetachedAndAppendsToItsLog) {
  install_recording_launcher();
  ASSERT_FALSE(std::filesystem::exists(data()));
  daemon_link::launch_daemon();
  const auto lines = lines_of(finished_log());
  ASSERT_EQ(lines.size(), 7u) << read_file(log());
  EXPECT_EQ(lines[0], "---");
  EXPECT_FALSE(lines[1].empty());  // the output of date
  EXPECT_EQ(lines[2], "boot_url spawn from desktop app");
  EXPECT_EQ(lines[3], "args: --background");
  EXPECT_EQ(lines[4], "env: 1 1");
  EXPECT_TRUE(lines[5].starts_with("path: /usr/local/bin:/opt/homebrew/bin:/usr/bin:/bin:/usr/sbin:/sbin:"))
      << lines[5];
  EXPECT_EQ(lines.back(), "exit=3");

  // A second start appends: the log is never truncated.
  daemon_link::launch_daemon();
  const auto both = lines_of(finished_log(2));
  EXPECT_EQ(both.size(), 14u);
  EXPECT_EQ(both[7], "---");
}

TEST(LauncherInAHomeThatIsNotText, StillRunsTheLauncherAndWritesItsLog) {
  // The shell takes any bytes between single quotes; a path turned into
  // display text would name a launcher and a log that do not exist.
  TempDir base{"tembrix-launch-"};
  const std::filesystem::path home = base.path() / "caf\xe9";
  const std::filesystem::path log = home / ".tembrix/.boot-daemon.log";
  ScopedEnv home_env{"HOME", home.string()};
  testing::write_script(home / ".local/bin/tembrix", "echo \"args: $*\"\n");
  daemon_link::launch_daemon();
  EXPECT_TRUE(wait_in_dir(home / ".tembrix", [&] { return read_file(log).find("exit=0") != std::string::npos; }))
      << "the launcher never ran";
  EXPECT_NE(read_file(log).find("args: --background"), std::string::npos) << read_file(log);
}

TEST_F(LauncherHome, MissingLauncherStartsNothing) {
  write_file(home() / "placeholder", "");
  daemon_link::launch_daemon();
  // The data directory is created only on the way to a start.
  EXPECT_FALSE(std::filesystem::exists(data()));
}

TEST_F(LauncherHome, BootUrlWithLiveDaemon) {
  install_recording_launcher();
  write_file(data() / "daemon.pid", std::to_string(getpid()));  // a live process
  EXPECT_EQ(daemon_link::boot_url(), "https://base.test/");
  write_file(data() / "connect_info.json", R"({"url":"https://base.test/api/connect/LIVE"})");
  EXPECT_EQ(daemon_link::boot_url(), "https://base.test/api/connect/LIVE");
  // Neither call started the launcher: a start made now is the only one logged.
  daemon_link::launch_daemon();
  const std::string text = finished_log();
  EXPECT_EQ(text.find("---"), text.rfind("---")) << text;
}

TEST_F(LauncherHome, BootUrlStartsAnInstalledDaemonAndAnswersTheOldUrlAtOnce) {
  install_recording_launcher();
  write_file(data() / "daemon.js", "");
  write_file(data() / "connect_info.json", R"({"url":"https://base.test/api/connect/OLD"})");
  EXPECT_EQ(daemon_link::boot_url(), "https://base.test/api/connect/OLD");
  EXPECT_NE(finished_log().find("args: --background"), std::string::npos);
}

TEST_F(LauncherHome, BootUrlFallsBackToTheOrigin) {
  write_file(data() / "daemon.js", "");  // installed, not running, no connect info
  EXPECT_EQ(daemon_link::boot_url(), "https://base.test/");
  if (base::path_exists("/var/tembrix/daemon.js")) GTEST_SKIP() << "a system-wide daemon is installed here";
  std::filesystem::remove(data() / "daemon.js");
  ScopedEnv empty_base("TEMBRIX_BASE_URL", "");
  EXPECT_EQ(daemon_link::boot_url(), "/");
}

}  // namespace
}  // namespace tembrix::daemon_link
