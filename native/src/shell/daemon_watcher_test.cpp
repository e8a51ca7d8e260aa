/*
 * Tests the watcher at two levels. The table test feeds WatcherLogic made-up polls and checks each
 * PollOutcome; the fixture runs run_watcher on its own thread with the program's hooks, a child
 * process as the daemon and a real tray. The test thread is the UI thread there, so it has to pump
 * the main loop while it waits, and calls that block go through off_ui_thread. RecordingDesktop
 * keeps the calls in order, which lets a test compare the whole list and so catch effects that
 * should not have happened.
 */
#include "shell/daemon_watcher.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <thread>

#include "base/environment.h"
#include "base/handle.h"
#include "daemon_link/daemon_status.h"
#include "daemon_link/locations.h"
#include "daemon_link/test_support.h"
#include "scripts/script_runs.h"
#include "shell/test_support.h"
#include "shell/tray_menu.h"
#include "testing/desktop_lock.h"
#include "testing/desktop_needs.h"
#include "testing/fixtures.h"
#include "testing/main_loop.h"
#include "testing/status_notifier_standin.h"

namespace tembrix::shell {
namespace {

using testing::DesktopNeeds;
using testing::what_this_desktop_lacks;

namespace fs = std::filesystem;
using Recovery = shell::PollOutcome::Recovery;
using shell::PollOutcome;
using shell::RecordingDesktop;
using testing::off_ui_thread;
using testing::pump_until;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;

TEST(WatcherLogic, ActsOnlyOnChanges) {
  struct Poll {
    bool alive;
    bool installed;
    PollOutcome expected;
    // Last and defaulted, so that only the rows with a script run have to give it.
    bool script_ran = false;
  };
  struct Case {
    const char* name;
    std::vector<Poll> polls;
    // How often `installed` may be asked over the whole row: once for each stop that needs a
    // recovery, and not at all for a stop left to a script.
    int installed_checks;
  };
  // The fields are state_changed, alive and recovery, in that order.
  const PollOutcome stopped_first{true, false, Recovery::none};
  const PollOutcome running_first{true, true, Recovery::none};
  const PollOutcome still_running{false, true, Recovery::none};
  const PollOutcome still_stopped{false, false, Recovery::none};
  const Case cases[] = {
      {"down at start: no recovery", {{false, true, stopped_first}, {false, true, still_stopped}}, 0},
      {"up at start, stays up", {{true, true, running_first}, {true, true, still_running}}, 0},
      {"stops while installed",
       {{true, true, running_first}, {false, true, {true, false, Recovery::relaunch_and_go_home}}},
       1},
      {"stops after an uninstall",
       {{true, false, running_first}, {false, false, {true, false, Recovery::go_to_setup}}},
       1},
      {"stays down: one recovery",
       {{true, true, running_first},
        {false, true, {true, false, Recovery::relaunch_and_go_home}},
        {false, true, still_stopped},
        {false, true, still_stopped}},
       1},
      {"stops while a script runs: announced, left to the script",
       {{true, true, running_first},
        {false, true, {true, false, Recovery::none}, true},
        {false, true, still_stopped},
        {true, true, running_first},
        {false, true, {true, false, Recovery::relaunch_and_go_home}}},
       1},
      {"a script runs while it stays up", {{true, true, running_first}, {true, true, still_running, true}}, 0},
      {"comes back and stops again",
       {{false, true, stopped_first},
        {true, true, running_first},
        {false, false, {true, false, Recovery::go_to_setup}},
        {true, true, running_first},
        {false, true, {true, false, Recovery::relaunch_and_go_home}}},
       2},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // A new one for each row, since it remembers the last state and would carry it into the next
    // case.
    shell::WatcherLogic logic;
    int checks = 0;
    for (std::size_t i = 0; i < row.polls.size(); ++i) {
      const auto& poll = row.polls[i];
      // The comma expression counts the question before answering it, so an answer asked for
      // without need shows up in `checks`.
      EXPECT_EQ(logic.poll(
                    poll.alive, [&] { return ++checks, poll.installed; }, poll.script_ran),
                poll.expected)
          << "poll " << i;
    }
    EXPECT_EQ(checks, row.installed_checks);
  }
}

TEST(WatcherTexts, TooltipsPayloadAndSetupScript) {
  EXPECT_EQ(shell::tray_tooltip(true), "Tembrix \xE2\x80\x94 Running");
  EXPECT_EQ(shell::tray_tooltip(false), "Tembrix \xE2\x80\x94 Stopped");
  EXPECT_EQ(shell::daemon_state_payload(false).dump(), R"({"alive":false,"state":"stopped"})");
  EXPECT_EQ(shell::daemon_state_payload(true).dump(), R"({"alive":true,"state":"running"})");
  // The quotes in the base show that the address is escaped inside the script.
  EXPECT_EQ(shell::setup_script("https://a.test/\"x\""),
            "(function(){ try { var p = window.location.pathname || ''; if (!p.startsWith('/setup')) { "
            "window.location.replace(\"https://a.test/\\\"x\\\"/setup\"); } } catch(e){} })();");
}

// The watcher with the program's own hooks, a short period, the sandbox's
// stand-in daemon, the real tray and a stand-in panel. The launcher only
// records that it ran, so a stopped daemon stays down.
class WatcherWithStandInDaemon : public ::testing::Test {
 protected:
  testing::DesktopLock desktop_lock;  // first in, last out

  static constexpr auto period = std::chrono::milliseconds(200);

  void SetUp() override {
    if (!base::find_on_path("node")) GTEST_SKIP() << "node is not on PATH";
    if (auto lack = what_this_desktop_lacks(DesktopNeeds::tray)) GTEST_SKIP() << *lack;
    fs::create_directories(data());
    fs::create_directories(config());  // watched for the daemon's connect info
    fs::copy_file(fs::path(TEMBRIX_SOURCE_DIR) / "sandbox/daemon/daemon.js", data() / "daemon.js");
    testing::write_script(home.path() / ".local/bin/tembrix", "echo launcher ran\n");
    host = std::make_unique<testing::StatusNotifierStandin>();
    auto built = shell::build_tray(desktop, true);
    ASSERT_TRUE(built.has_value());
    tray = std::move(*built);
    auto registered = host->wait_for_item();
    ASSERT_TRUE(registered) << "the item never registered";
    item = *registered;
  }

  // Also runs after a skipped SetUp, when these members are still empty. The watcher ends first:
  // stopping the daemon under a live watcher would look like a crash and set off a recovery.
  void TearDown() override {
    stop_watcher();
    daemon.reset();
    tray.reset();
  }

  void start_watcher() {
    // The hooks are built here on the test's thread, and the jthread passes in its own stop token.
    watcher = std::jthread([hooks = shell::watcher_hooks(desktop, tray)](std::stop_token stop) {
      shell::run_watcher(hooks, period, stop);
    });
  }
  void stop_watcher() {
    if (!watcher.joinable()) return;
    // Also wakes the watcher from its wait between polls, so the join does not sit out the rest of
    // the period.
    watcher.request_stop();
    off_ui_thread([&] { watcher.join(); });  // it may be waiting on the UI thread
  }

  void start_daemon() {
    daemon =
        std::make_unique<daemon_link::ChildProcess>(std::vector<std::string>{"node", (data() / "daemon.js").string()});
    // Returning only once the connect info exists lets a watcher started next find the daemon
    // running at its first poll. A failed assertion leaves this helper only, not the test that
    // called it.
    ASSERT_TRUE(off_ui_thread([&] {
      return daemon_link::wait_in_dir(config(), [&] { return fs::exists(config() / "connect_info.json"); });
    }));
  }
  void stop_daemon() {
    ::kill(daemon->pid(), SIGTERM);
    daemon->wait();
    daemon.reset();
  }

  // Counts from the start of the test, not from this call: a second stop has to be awaited with
  // `times` 2.
  bool wait_for_call(const std::string& call, std::size_t times = 1) {
    return pump_until([&] { return desktop->count(call) >= times; });
  }

  std::string property(const char* name) {
    return off_ui_thread([&] { return host->string_property(item, name); }).value_or("<none>");
  }
  // The red, green and blue of the icon's centre, as the panel would draw it.
  std::array<int, 3> icon_colour() {
    const std::string file = property("IconThemePath") + "/" + property("IconName") + ".png";
    base::error_ptr error;
    auto pixbuf = base::gobject_ptr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file(file.c_str(), error.out()));
    // No colour channel is ever -1, so a missing or unreadable image fails the comparison instead
    // of matching by chance.
    if (!pixbuf) return {-1, -1, -1};
    // Row 32, column 32, at 4 bytes a pixel: the image must have an alpha channel and be at least
    // 33 pixels each way. The row stride is used because rows may be padded.
    const guchar* p = gdk_pixbuf_get_pixels(pixbuf.get()) + 32 * gdk_pixbuf_get_rowstride(pixbuf.get()) + 32 * 4;
    return {p[0], p[1], p[2]};
  }

  std::size_t launches() {
    const std::string log = read_file(data() / ".boot-daemon.log");
    std::size_t blocks = 0;
    // The step of 4 is the separator's length. With separators at 0 and 20 the search resumes at 4
    // and then at 24, and counts 2.
    for (std::size_t at = 0; (at = log.find("---\n", at)) != std::string::npos; at += 4) ++blocks;
    return blocks;
  }

  fs::path data() const { return home.path() / ".tembrix"; }
  fs::path config() const { return home.path() / ".config/tembrix"; }

  // Compared as exact text, so the order of the keys in the payload matters as well.
  const std::string stopped_event = "emit tembrix://daemon_state {\"alive\":false,\"state\":\"stopped\"}";
  const std::string running_event = "emit tembrix://daemon_state {\"alive\":true,\"state\":\"running\"}";

  TempDir home{"tembrix-watcher-"};
  // Declared after `home`, whose path it reads; the variable is also restored before the directory
  // goes.
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv base_env{"TEMBRIX_BASE_URL", "https://example.test"};
  // Cleared, like the next one, so that a value from the surrounding environment cannot reach the
  // code under test.
  ScopedEnv no_socket_override{"TEMBRIX_CONTROL_SOCKET", std::nullopt};
  ScopedEnv no_data_override{"TEMBRIX_DATA_DIR", std::nullopt};
  std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
  std::unique_ptr<testing::StatusNotifierStandin> host;
  std::shared_ptr<webview::Tray> tray;
  testing::NotifierItem item;
  std::unique_ptr<daemon_link::ChildProcess> daemon;
  // TearDown joins it off the UI thread. Left to the jthread's destructor, the join would block
  // the very thread the watcher may be waiting for.
  std::jthread watcher;
};

TEST_F(WatcherWithStandInDaemon, FollowsTheDaemonDownUpAndDownAgain) {
  start_watcher();
  ASSERT_TRUE(wait_for_call(stopped_event));
  // Needs no further wait: show_state awaits its tray requests before it posts the event, so once
  // the event is recorded the tray has already changed.
  EXPECT_EQ(property("Title"), "Tembrix — Stopped");
  EXPECT_EQ(icon_colour(), (std::array<int, 3>{255, 69, 58}));
  EXPECT_EQ(desktop->count("load pages root"), 0u) << "no running daemon was seen yet";

  start_daemon();
  ASSERT_TRUE(wait_for_call(running_event));
  EXPECT_EQ(property("Title"), "Tembrix — Running");
  EXPECT_EQ(icon_colour(), (std::array<int, 3>{52, 199, 89}));
  EXPECT_EQ(launches(), 0u);

  stop_daemon();
  // The first stopped event came from the poll at the start, so this stop is the second.
  ASSERT_TRUE(wait_for_call(stopped_event, 2));
  ASSERT_TRUE(wait_for_call("load pages root"));
  EXPECT_EQ(property("Title"), "Tembrix — Stopped");
  // The log is awaited up to its exit line, so that the count below does not read it half written.
  ASSERT_TRUE(off_ui_thread([&] {
    return daemon_link::wait_in_dir(
        data(), [&] { return read_file(data() / ".boot-daemon.log").find("exit=") != std::string::npos; });
  }));

  // It stays down for several periods: nothing more happens.
  testing::pump_for(period * 6);
  // Six periods are 1200 ms, time for several polls. The daemon was already down at the previous
  // one, so none of them sees a new stop.
  EXPECT_EQ(launches(), 1u);
  EXPECT_EQ(desktop->calls(),
            (std::vector<std::string>{stopped_event, running_event, stopped_event, "load pages root"}));
}

TEST_F(WatcherWithStandInDaemon, StopDuringAScriptRunIsLeftToTheScript) {
  // An uninstall stops the daemon some time before it removes its files, a
  // reinstall before it starts the new one: starting the old one meanwhile
  // would leave a daemon behind, and loading the boot page would lose the
  // page that waits for the script's answer.
  start_daemon();
  // Started after the daemon, so the first event is the running one and the exact list below holds
  // no earlier stop.
  start_watcher();
  ASSERT_TRUE(wait_for_call(running_event));
  {
    const scripts::ScriptRunUnderWay script;
    stop_daemon();
    ASSERT_TRUE(wait_for_call(stopped_event));
    testing::pump_for(period * 3);
  }
  testing::pump_for(period * 3);
  // The second pause matters too: the stop was used up during the run, so the run's end must not
  // bring a late recovery.
  EXPECT_EQ(desktop->calls(), (std::vector<std::string>{running_event, stopped_event}));
  EXPECT_FALSE(fs::exists(data() / ".boot-daemon.log")) << "nothing launched";
}

TEST_F(WatcherWithStandInDaemon, QuitFromTheTrayIsNotUndone) {
  // The tray's quit stops the daemon, then waits for the person at the
  // password prompt of the service switch: the watcher must not start the
  // daemon again meanwhile, or it outlives the program.
  const fs::path bin = home.path() / "bin";
  // One second spans several 200 ms periods, so the watcher polls while the quit is still waiting
  // here.
  testing::write_script(bin / "pkexec", "sleep 1\n");
  ScopedEnv path("PATH", bin.string() + ":" + base::utf8_variable("PATH").value_or(""));
  start_daemon();
  start_watcher();
  ASSERT_TRUE(wait_for_call(running_event));

  shell::quit_from_tray(desktop);
  ASSERT_TRUE(wait_for_call("exit 0"));
  EXPECT_EQ(desktop->count(stopped_event), 1u);
  EXPECT_EQ(desktop->count("load pages root"), 0u);
  EXPECT_FALSE(fs::exists(data() / ".boot-daemon.log")) << "nothing launched";
}

TEST_F(WatcherWithStandInDaemon, AfterAnUninstallSendsTheWindowToSetup) {
  start_daemon();
  start_watcher();
  ASSERT_TRUE(wait_for_call(running_event));

  // What an uninstall leaves: no program, no connect info, then no process.
  fs::remove(config() / "connect_info.json");
  // Both files go before the process does, because `installed` is asked in the very poll that sees
  // the stop; a program still in place then could lead to a relaunch instead.
  fs::remove(data() / "daemon.js");
  stop_daemon();
  // The origin comes from TEMBRIX_BASE_URL, which the fixture sets before watcher_hooks reads it.
  const std::string to_setup = "script " + shell::setup_script("https://example.test");
  ASSERT_TRUE(wait_for_call(to_setup));
  testing::pump_for(period * 3);
  EXPECT_EQ(desktop->calls(), (std::vector<std::string>{running_event, stopped_event, to_setup}));
  EXPECT_FALSE(fs::exists(data() / ".boot-daemon.log")) << "nothing to launch";
}

}  // namespace
}  // namespace tembrix::shell
