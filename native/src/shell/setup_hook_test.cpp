/*
 * Runs the whole start-up hook in a temporary home: a scripted control socket answers and counts
 * the resume requests, a script in place of the launcher leaves its output in a log, and two
 * lambdas record when the tray and watcher steps come. Tests set the state through files before
 * calling run(), then compare the steps, the trace line and the log. Resume requests and launches
 * can outlast run(), so they are waited for before they are counted.
 */
#include "shell/setup_hook.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "daemon_link/test_support.h"
#include "testing/fixtures.h"

namespace tembrix::shell {
namespace {

namespace fs = std::filesystem;
using daemon_link::ScriptedDaemon;
using daemon_link::wait_in_dir;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// The 5 nanoseconds pin the zero padding: the fraction must read 000000005, since a bare 5 would
// mean half a second. A known directory is quoted, a missing one is the bare word in parentheses.
TEST(SetupTraceLine, CarriesTheFiveFieldsInOrder) {
  const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000) + std::chrono::nanoseconds(5));
  EXPECT_EQ(
      shell::setup_trace_line(at, "/home/ann", std::string("/work"), false, true),
      "setup() fired at 1700000000.000000005s  HOME=/home/ann  cwd=\"/work\"  alive_pre=false  is_installed=true\n");
  EXPECT_EQ(shell::setup_trace_line(at, "", std::nullopt, true, false),
            "setup() fired at 1700000000.000000005s  HOME=  cwd=(unavailable)  alive_pre=true  is_installed=false\n");
}

// The hook in a temporary home, with a recording launcher and a scripted
// control socket; the tray and the watcher are stood in for.
class SetupHook : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(data());
    testing::write_script(home.path() / ".local/bin/tembrix", "echo launcher ran\n");
  }
  void TearDown() override {
    // The resume requests run in the background: let them finish while the
    // temporary home and socket are still in place.
    EXPECT_TRUE(wait_for_resumes(runs));
  }

  // The count is the total since the fixture was built, not since the last wait; false means ten
  // seconds passed without reaching it.
  bool wait_for_resumes(int count) {
    std::unique_lock lock(mutex);
    return answered.wait_for(lock, std::chrono::seconds(10), [&] { return resumes >= count; });
  }

  // Counts the run before starting it, so TearDown expects one resume from each, including a run
  // whose tray fails. run_setup calls both lambdas on the calling thread, so steps needs no lock.
  std::expected<void, std::string> run(std::expected<void, std::string> tray_result = {}) {
    ++runs;
    return shell::run_setup({
        .build_tray =
            [&, tray_result](bool daemon_alive) {
              steps.push_back(daemon_alive ? "build_tray running" : "build_tray stopped");
              return tray_result;
            },
        .start_watcher = [&] { steps.push_back("start_watcher"); },
    });
  }

  void install() { write_file(data() / "daemon.js", "// stand-in\n"); }
  // A live process in the pid file: ours.
  void pretend_running() { write_file(data() / "daemon.pid", std::to_string(::getpid()) + "\n"); }

  // Counts the separator lines in the launch log; stepping by 4 moves past the "---\n" just found.
  std::size_t launches() {
    const std::string log = read_file(data() / ".boot-daemon.log");
    std::size_t blocks = 0;
    for (std::size_t at = 0; (at = log.find("---\n", at)) != std::string::npos; at += 4) ++blocks;
    return blocks;
  }
  // Waits for the ends of launches, not their starts: "exit=" is counted, so the script has
  // finished writing its part when this returns true.
  bool wait_for_launch_end(std::size_t ends) {
    return wait_in_dir(data(), [&] {
      const std::string log = read_file(data() / ".boot-daemon.log");
      std::size_t seen = 0;
      for (std::size_t at = 0; (at = log.find("exit=", at)) != std::string::npos; ++at) ++seen;
      return seen >= ends;
    });
  }
  std::string trace() { return read_file(data() / ".setup-trace.log"); }

  fs::path data() const { return home.path() / ".tembrix"; }
  fs::path socket() const { return home.path() / "control.sock"; }

  TempDir home{"tembrix-setup-"};
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv socket_env{"TEMBRIX_CONTROL_SOCKET", socket().string()};
  // Without this, a value set on the test machine could move the data directory away from data().
  ScopedEnv no_data_override{"TEMBRIX_DATA_DIR", std::nullopt};
  std::vector<std::string> steps;
  int runs = 0;
  std::mutex mutex;
  std::condition_variable answered;
  int resumes = 0;
  // Declared last, so the mutex, condition and counter exist before the socket can be answered and
  // outlive the daemon on destruction. The reply goes out before the count rises, so a finished
  // wait means the client's answer has been sent.
  ScriptedDaemon daemon{socket(), [this](int fd, const std::string&) {
                          daemon_link::send_text(fd, "{\"result\":{}}\n");
                          std::lock_guard lock(mutex);
                          ++resumes;
                          answered.notify_all();
                        }};
};

TEST_F(SetupHook, InstalledAndDownLaunchesOnceAndSendsResume) {
  install();
  write_file(data() / "paused.flag", "");

  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(steps, (std::vector<std::string>{"build_tray stopped", "start_watcher"}))
      << "the launched daemon is not up yet: the icon starts red";
  EXPECT_FALSE(fs::exists(data() / "paused.flag"));
  const std::string line = trace();
  EXPECT_TRUE(line.starts_with("setup() fired at ")) << line;
  EXPECT_NE(line.find("  HOME=" + home.path().string() + "  cwd=\""), std::string::npos) << line;
  EXPECT_TRUE(line.ends_with("  alive_pre=false  is_installed=true\n")) << line;

  // The request is sent from the background, so requests() may still be empty when run() returns.
  ASSERT_TRUE(wait_for_resumes(1));
  ASSERT_EQ(daemon.requests().size(), 1u);
  const auto sent = nlohmann::json::parse(daemon.requests()[0]);
  EXPECT_EQ(sent["action"], "resume");
  EXPECT_EQ(sent["actor"], "desktop_open");
  ASSERT_TRUE(wait_for_launch_end(1)) << read_file(data() / ".boot-daemon.log");
  EXPECT_EQ(launches(), 1u);
}

TEST_F(SetupHook, ASecondStartReplacesTheTrace) {
  ASSERT_TRUE(run().has_value());
  const std::string first = trace();
  ASSERT_FALSE(first.empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a different time stamp
  ASSERT_TRUE(run().has_value());
  const std::string second = trace();
  EXPECT_NE(second, first);
  // One line end means the second trace replaced the first; appending would leave two.
  EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 1) << second;
}

TEST_F(SetupHook, FifoInPlaceOfTheTraceDoesNotHoldTheStart) {
  // The hook runs on the UI thread before the tray exists: opening a FIFO
  // that nobody reads for writing would wait there for good.
  ASSERT_EQ(::mkfifo((data() / ".setup-trace.log").c_str(), 0600), 0);
  // With O_NONBLOCK, opening a FIFO for writing fails with ENXIO when there is no reader. The
  // trace is lost, but both steps must still follow.
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(steps, (std::vector<std::string>{"build_tray stopped", "start_watcher"}));
}

// Three runs in three states. The pid file first names this very process, so the daemon counts as
// alive. In the second run the installed check is false, so the pid is not probed again and the
// tray gets the earlier result. In the third neither holds and the icon starts stopped.
TEST_F(SetupHook, RunningOrNotInstalledLaunchesNothing) {
  pretend_running();
  install();
  ASSERT_TRUE(run().has_value());
  EXPECT_TRUE(trace().ends_with("  alive_pre=true  is_installed=true\n")) << trace();

  // A daemon that runs without its program file (one that never registered).
  fs::remove(data() / "daemon.js");
  ASSERT_TRUE(run().has_value());
  EXPECT_TRUE(trace().ends_with("  alive_pre=true  is_installed=false\n")) << trace();

  fs::remove(data() / "daemon.pid");
  write_file(data() / "paused.flag", "");
  ASSERT_TRUE(run().has_value());
  EXPECT_TRUE(trace().ends_with("  alive_pre=false  is_installed=false\n")) << trace();
  EXPECT_EQ(steps, (std::vector<std::string>{"build_tray running", "start_watcher", "build_tray running",
                                             "start_watcher", "build_tray stopped", "start_watcher"}))
      << "the icon starts on the state the hook has just read";
  EXPECT_FALSE(fs::exists(data() / "paused.flag")) << "removed whatever the daemon's state";

  // A launch would have started its shell before the hook returned.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The log is shared by the three runs, so its absence covers them all.
  EXPECT_FALSE(fs::exists(data() / ".boot-daemon.log"));
}

// The resume request is started before the tray is built, so a failing tray does not hold it back
// and TearDown still waits for it.
TEST_F(SetupHook, ATrayFailureFailsTheHookBeforeTheWatcher) {
  EXPECT_EQ(run(std::unexpected("load tray library: gone")), std::unexpected("load tray library: gone"));
  EXPECT_EQ(steps, (std::vector<std::string>{"build_tray stopped"}));
}

}  // namespace
}  // namespace tembrix::shell
