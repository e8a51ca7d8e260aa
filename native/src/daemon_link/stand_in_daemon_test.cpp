// The daemon link against the sandbox's stand-in daemon, a real node process
// in a temporary home.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <regex>

#include "base/environment.h"
#include "daemon_link/control_client.h"
#include "daemon_link/control_requests.h"
#include "daemon_link/daemon_status.h"
#include "daemon_link/launcher.h"
#include "daemon_link/locations.h"
#include "daemon_link/test_support.h"
#include "testing/fixtures.h"

namespace tembrix::daemon_link {
namespace {

using daemon_link::ChildProcess;
using daemon_link::wait_in_dir;
using nlohmann::json;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;

const std::filesystem::path sandbox_daemon = std::filesystem::path(TEMBRIX_SOURCE_DIR) / "sandbox/daemon";

// Gives each test its own home with a copy of the daemon script in it. HOME points there, so the
// location lookups of daemon_link resolve inside it and a test starts without files of an earlier
// daemon.
class StandInDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!base::find_on_path("node")) GTEST_SKIP() << "node is not on PATH";
    std::filesystem::create_directories(data());
    std::filesystem::create_directories(config());
    std::filesystem::copy_file(sandbox_daemon / "daemon.js", script());
  }
  void TearDown() override {
    // A daemon started through the launcher is not our child: make sure it
    // does not outlive a failed test.
    auto pid = daemon_link::parse_pid(read_file(data() / "daemon.pid"));
    // A pid of 0 must not reach kill, which would then signal the test's own process group.
    if (!pid || *pid == 0) return;
    // The pid file may outlive its process and the number may have been reused, so the signal goes
    // out only if the command line names this test's script. The temporary home makes that path
    // its own.
    const std::string command_line = read_file("/proc/" + std::to_string(*pid) + "/cmdline");
    if (command_line.find(script().string()) != std::string::npos) ::kill(static_cast<pid_t>(*pid), SIGTERM);
  }

  std::filesystem::path data() const { return home.path() / ".tembrix"; }
  std::filesystem::path config() const { return home.path() / ".config/tembrix"; }
  std::filesystem::path script() const { return data() / "daemon.js"; }

  bool wait_until_serving() {
    return wait_in_dir(config(), [&] { return std::filesystem::exists(config() / "connect_info.json"); });
  }
  // For a daemon that is not a child of the test: the missing pid file and socket are the sign
  // that it has shut down.
  bool wait_until_gone() {
    return wait_in_dir(data(), [&] {
      return !std::filesystem::exists(data() / "daemon.pid") && !std::filesystem::exists(data() / "control.sock");
    });
  }

  // Declared first because home_env is initialised from it; destruction runs in reverse, so
  // home_env goes before the directory it names.
  TempDir home{"tembrix-standin-"};
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv base_url{"TEMBRIX_BASE_URL", "https://sandbox.test"};
  // Unset, like the next one, so that values from the developer's shell do not reach a test.
  ScopedEnv no_socket_override{"TEMBRIX_CONTROL_SOCKET", std::nullopt};
  ScopedEnv no_data_override{"TEMBRIX_DATA_DIR", std::nullopt};
};

// regex_match needs the whole string to fit, so the code is exactly four capitals or digits, as in
// TBX-7K2Q, with nothing after it.
const std::regex connect_url_shape("https://sandbox\\.test/api/connect/TBX-[A-Z0-9]{4}");

// One daemon serves the whole test, so the steps build on each other: the activity list holds the
// earlier requests, and quit comes last because the requests before it need a live daemon.
TEST_F(StandInDaemon, AnswersEveryRequestTheProgramSends) {
  ChildProcess node({"node", script().string()});
  ASSERT_TRUE(wait_until_serving());

  auto status = daemon_link::daemon_status();
  EXPECT_TRUE(status.alive);
  EXPECT_EQ(status.pid, static_cast<std::uint32_t>(node.pid()));
  ASSERT_TRUE(status.connect_url);
  EXPECT_TRUE(std::regex_match(*status.connect_url, connect_url_shape)) << *status.connect_url;
  EXPECT_TRUE(daemon_link::is_installed_check());
  auto info = daemon_link::read_connect_info();
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ((*info)["url"], *status.connect_url);

  auto fresh = daemon_link::refresh_connect_url();
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_TRUE(std::regex_match(*fresh, connect_url_shape)) << *fresh;
  EXPECT_EQ(daemon_link::read_disk_connect_url(), *fresh);  // the files were rewritten

  auto delivered = daemon_link::inject_into_local("scout", "a private note");
  ASSERT_TRUE(delivered) << delivered.error();
  EXPECT_EQ((*delivered)["delivered"], true);
  EXPECT_EQ(daemon_link::control_request("inject_into", {{"agent_name", "scout"}}),
            std::unexpected("inject_into needs agent_name and text strings"));
  EXPECT_EQ(daemon_link::control_request("bogus"), std::unexpected("unknown action: bogus"));

  auto recent = daemon_link::local_activity(2);
  ASSERT_TRUE(recent && recent->is_array()) << (recent ? recent->dump() : recent.error());
  EXPECT_EQ(recent->size(), 2u);
  // Without a limit the list must reach back to the refresh and the injection, which a limit of 2
  // may leave out.
  auto all = daemon_link::local_activity(std::nullopt);
  ASSERT_TRUE(all && all->is_array());
  std::vector<std::string> actions;
  for (const auto& entry : *all) actions.push_back(entry.value("action", ""));
  EXPECT_NE(std::find(actions.begin(), actions.end(), "inject_into"), actions.end());
  EXPECT_NE(std::find(actions.begin(), actions.end(), "refresh_connect_code"), actions.end());

  EXPECT_TRUE(daemon_link::control_request("pause").has_value());
  EXPECT_TRUE(std::filesystem::exists(data() / "paused.flag"));
  EXPECT_EQ((*daemon_link::control_request("status"))["paused"], true);
  daemon_link::send_resume();
  // No polling here: the flag must be gone once send_resume has returned.
  EXPECT_FALSE(std::filesystem::exists(data() / "paused.flag"));
  auto state = daemon_link::control_request("status");
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)["pid"], node.pid());
  EXPECT_EQ((*state)["paused"], false);

  daemon_link::send_quit();
  // Waiting for the child first makes the file checks below final, since the process can no longer
  // change anything.
  const int wait_status = node.wait();
  EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0);
  EXPECT_FALSE(std::filesystem::exists(data() / "daemon.pid"));
  EXPECT_FALSE(std::filesystem::exists(data() / "control.sock"));

  const std::string log = read_file(data() / "daemon.log");
  EXPECT_NE(log.find("refresh_connect_code"), std::string::npos);
  EXPECT_EQ(log.find("a private note"), std::string::npos) << "texts for agents stay out of the log";
}

TEST_F(StandInDaemon, TerminationCleansUp) {
  ChildProcess node({"node", script().string()});
  ASSERT_TRUE(wait_until_serving());
  ::kill(node.pid(), SIGTERM);
  const int wait_status = node.wait();
  // Exit status 0 shows that the daemon handled SIGTERM itself; death by the signal's default
  // action would make WIFEXITED false.
  EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0);
  EXPECT_FALSE(std::filesystem::exists(data() / "daemon.pid"));
  EXPECT_FALSE(std::filesystem::exists(data() / "control.sock"));
  EXPECT_FALSE(daemon_link::daemon_status().alive);
}

TEST_F(StandInDaemon, LauncherStartsItInTheBackground) {
  std::filesystem::create_directories(home.path() / ".local/bin");
  // launcher_program_path names this place under home, so the launcher has to be there before
  // launch_daemon.
  std::filesystem::copy_file(sandbox_daemon / "tembrix", home.path() / ".local/bin/tembrix");
  // A stale socket from an earlier run must not keep the daemon from starting.
  daemon_link::leave_stale_socket(data() / "control.sock");

  daemon_link::launch_daemon();
  ASSERT_TRUE(wait_until_serving()) << read_file(data() / ".boot-daemon.log");
  auto status = daemon_link::daemon_status();
  EXPECT_TRUE(status.alive);
  // Serving does not mean that the launcher has finished, so its exit line is awaited before the
  // log is read for the checks.
  ASSERT_TRUE(
      wait_in_dir(data(), [&] { return read_file(data() / ".boot-daemon.log").find("exit=") != std::string::npos; }));
  const std::string log = read_file(data() / ".boot-daemon.log");
  EXPECT_NE(log.find("tembrix: daemon started (pid " + std::to_string(status.pid.value_or(0)) + ")"), std::string::npos)
      << log;
  EXPECT_NE(log.find("exit=0"), std::string::npos) << log;

  daemon_link::send_quit();
  EXPECT_TRUE(wait_until_gone());
  ASSERT_TRUE(status.pid);
  // The pid file and socket can vanish while the process still runs, so its exit is awaited
  // separately before the last status check.
  EXPECT_TRUE(daemon_link::wait_for_exit(static_cast<pid_t>(*status.pid)));
  EXPECT_FALSE(daemon_link::daemon_status().alive);
}

}  // namespace
}  // namespace tembrix::daemon_link
