#include "shell/tray_menu.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>

#include "base/handle.h"
#include "config/app_config.h"
#include "daemon_link/test_support.h"
#include "shell/inspector.h"
#include "shell/test_support.h"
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
using shell::RecordingDesktop;
using shell::wait_for_call;
using testing::last_recorded_call;
using testing::off_ui_thread;
using testing::pump_until;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_recording_program;

// Spelled out instead of taken from the system constant, so that a change to the constant fails
// these tests.
constexpr const char* disable_line = "systemctl disable --now tembrix-daemon 2>/dev/null || true";

// The entry a RecordingDesktop notes for a guarded navigation. The target is pasted in without
// escaping, so it suits only URLs free of quotes, backslashes and line breaks.
std::string guarded(const std::string& target) {
  return "script (function(){ try { if ((window.location.origin||'').indexOf('" + config::product_domain() +
         "') >= 0) { window.location.replace(\"" + target + "\"); } } catch(e){} })();";
}

TEST(TrayMenu, FiveItemsThreeSeparatorsInOrder) {
  // A separator compares as an entry with an empty id and an empty label.
  const std::vector<std::pair<std::string, std::string>> expected = {{"dashboard", "Go to dashboard"},
                                                                     {"", ""},
                                                                     {"inspect", "Inspect daemon (live log)"},
                                                                     {"", ""},
                                                                     {"switch", "Switch provider\u2026"},
                                                                     {"uninstall", "Uninstall Tembrix\u2026"},
                                                                     {"", ""},
                                                                     {"quit_daemon", "Quit Tembrix"}};
  std::vector<std::pair<std::string, std::string>> actual;
  for (const auto& entry : shell::tray_menu_entries()) actual.emplace_back(entry.id, entry.label);
  EXPECT_EQ(actual, expected);
}

TEST(TrayMenu, GuardedNavigationScriptQuotesTheTarget) {
  // The target holds quotes, a backslash and a line break. In the script each quote gains a
  // backslash, the backslash is doubled and the line break becomes the two characters \n, so the
  // literal stays on one line.
  EXPECT_EQ(shell::origin_guarded_navigation("tembrix.com", "https://a.test/x?\"q\"\\\n"),
            "(function(){ try { if ((window.location.origin||'').indexOf('tembrix.com') >= 0) { "
            "window.location.replace(\"https://a.test/x?\\\"q\\\"\\\\\\n\"); } } catch(e){} })();");
}

TEST(TrayMenu, EachItemDoesItsOwnSteps) {
  ScopedEnv base_url("TEMBRIX_BASE_URL", "https://example.test/");  // a trailing slash is kept as it is
  struct Case {
    const char* id;
    bool window;
    std::vector<std::string> calls;
  };
  // The last two rows are near misses, one by case and one by a missing suffix: ids match exactly,
  // and anything else leaves the desktop untouched even with a window. The inspect and quit_daemon
  // items start a terminal and the quit sequence, so they are clicked in the bus tests instead.
  const Case cases[] = {
      {"dashboard", true, {"show_and_focus", "emit tembrix://nav \"dashboard\""}},
      {"dashboard", false, {"emit tembrix://nav \"dashboard\""}},
      {"switch",
       true,
       {"emit tembrix://nav \"setup?mode=switch\"", "show_and_focus",
        guarded("https://example.test//setup?mode=switch")}},
      {"switch", false, {"emit tembrix://nav \"setup?mode=switch\""}},
      {"uninstall",
       true,
       {"emit tembrix://nav \"uninstall\"", "show_and_focus", guarded("https://example.test//uninstall")}},
      {"uninstall", false, {"emit tembrix://nav \"uninstall\""}},
      {"Dashboard", true, {}},
      {"quit", true, {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.id) + (row.window ? " with window" : " without window"));
    // A new desktop for each row, so the recorded calls start empty.
    auto desktop = std::make_shared<RecordingDesktop>(row.window);
    shell::handle_menu_item(desktop, row.id);
    EXPECT_EQ(desktop->calls(), row.calls);
  }
}

TEST(TrayMenu, TargetsUseTheBaseUrlOfTheMomentButTheBuiltInDomain) {
  auto desktop = std::make_shared<RecordingDesktop>();
  {
    // With the variable removed, the target falls back to the built-in origin.
    ScopedEnv unset("TEMBRIX_BASE_URL", std::nullopt);
    shell::handle_menu_item(desktop, "uninstall");
  }
  {
    // Changed between two picks on the same desktop: the base URL is read at each pick, not kept
    // from the first.
    ScopedEnv other("TEMBRIX_BASE_URL", "https://other.test");
    shell::handle_menu_item(desktop, "switch");
  }
  const auto calls = desktop->calls();
  // Each pick records three calls, event, window and script, so the scripts sit at positions 2 and
  // 5. Both carry the built-in domain in their guard, even the one whose target is on other.test.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[2], guarded(config::built_in_origin() + "/uninstall"));
  EXPECT_EQ(calls[5], guarded("https://other.test/setup?mode=switch"));
}

// The quit sequence against a scripted daemon socket and a recording
// privilege helper.
class QuitFromTray : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(bin()); }
  fs::path bin() const { return dir.path() / "bin"; }
  fs::path socket() const { return dir.path() / "control.sock"; }

  // Declared before the two environment settings, whose values are computed from its path.
  TempDir dir{"tembrix-quit-"};
  ScopedEnv path_env{"PATH", bin().string()};
  ScopedEnv socket_env{"TEMBRIX_CONTROL_SOCKET", socket().string()};
};

TEST_F(QuitFromTray, AsksTheDaemonPausesDisablesTheServiceAndExits) {
  // The only program in PATH, so the privileged step finds this recorder and not the system's
  // pkexec.
  write_recording_program(bin(), "pkexec", bin());
  std::mutex mutex;
  std::chrono::steady_clock::time_point quit_seen{};
  // Declared after the mutex and quit_seen, which its handler uses, so it is destroyed before
  // them.
  daemon_link::ScriptedDaemon daemon(socket(), [&](int fd, const std::string&) {
    {
      std::lock_guard lock(mutex);
      quit_seen = std::chrono::steady_clock::now();
    }
    daemon_link::send_text(fd, "{\"result\":{\"stopping\":true}}\n");
  });

  auto desktop = std::make_shared<RecordingDesktop>();
  shell::quit_from_tray(desktop);
  ASSERT_TRUE(desktop->wait_for_exit());

  EXPECT_EQ(desktop->exit_code(), 0);
  ASSERT_EQ(daemon.requests().size(), 1u);
  const auto request = nlohmann::json::parse(daemon.requests()[0]);
  EXPECT_EQ(request["action"], "quit");
  EXPECT_EQ(request["actor"], "desktop_tray");
  const auto helper = last_recorded_call(bin(), "pkexec");
  ASSERT_TRUE(helper);
  ASSERT_FALSE(helper->empty());
  // The helper's last argument is the whole command line for the shell.
  EXPECT_EQ(helper->back(), disable_line);
  std::lock_guard lock(mutex);
  // Counted from the moment the daemon saw the request. Only a lower bound holds, as running the
  // helper adds time of its own.
  EXPECT_GE(desktop->exit_at() - quit_seen, std::chrono::milliseconds(750));
  EXPECT_EQ(desktop->calls(), (std::vector<std::string>{"exit 0"})) << "the window is left alone";
}

TEST_F(QuitFromTray, ExitsAlsoWithoutDaemonAndWithoutHelper) {
  // Nothing listens on the socket in either round, so the quit request fails and the sequence has
  // to carry on regardless.
  for (bool helper : {true, false}) {
    SCOPED_TRACE(helper ? "recording helper" : "no helper");
    // Clears the first round's recording, which would otherwise look like a helper call in the
    // second round.
    fs::remove(testing::recording_path(bin(), "pkexec"));
    if (helper)
      write_recording_program(bin(), "pkexec", bin());
    else
      fs::remove(bin() / "pkexec");

    auto desktop = std::make_shared<RecordingDesktop>();
    const auto started = std::chrono::steady_clock::now();
    shell::quit_from_tray(desktop);
    ASSERT_TRUE(desktop->wait_for_exit());
    EXPECT_EQ(desktop->exit_code(), 0);
    // The pause is kept even though no daemon took the request.
    EXPECT_GE(desktop->exit_at() - started, std::chrono::milliseconds(750));
    EXPECT_EQ(last_recorded_call(bin(), "pkexec").has_value(), helper);
  }
}

// The real tray as a panel sees it.
class TrayOnTheBus : public ::testing::Test {
 protected:
  testing::DesktopLock desktop_lock;  // first in, last out

  void SetUp() override {
    // A skip here also skips the test body, but TearDown still runs, with tray and host both null.
    if (auto lack = what_this_desktop_lacks(DesktopNeeds::tray)) GTEST_SKIP() << *lack;
    host = std::make_unique<testing::StatusNotifierStandin>();
    fs::create_directories(bin());
  }
  void TearDown() override { tray.reset(); }

  // A failed ASSERT returns from this function only, so callers wrap it in ASSERT_NO_FATAL_FAILURE
  // to stop the test as well.
  void build_tray(const std::shared_ptr<RecordingDesktop>& desktop, bool daemon_alive = true) {
    auto built = shell::build_tray(desktop, daemon_alive);
    ASSERT_TRUE(built.has_value()) << built.error();
    tray = std::move(*built);
  }

  // Returns a value, so it cannot use ASSERT: a missing item is noted as a failure and an empty
  // one is handed back.
  testing::NotifierItem registered() {
    auto item = host->wait_for_item();
    EXPECT_TRUE(item) << "the item never registered";
    return item.value_or(testing::NotifierItem{});
  }
  fs::path bin() const { return home.path() / "bin"; }

  std::unique_ptr<testing::StatusNotifierStandin> host;
  std::unique_ptr<webview::Tray> tray;
  TempDir home{"tembrix-tray-menu-"};
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv path_env{"PATH", bin().string()};
  ScopedEnv base_env{"TEMBRIX_BASE_URL", "https://example.test"};
  // No test creates this socket, so the quit item meets no daemon.
  ScopedEnv socket_env{"TEMBRIX_CONTROL_SOCKET", (home.path() / "none.sock").string()};

  std::string property(const testing::NotifierItem& item, const char* name) {
    return off_ui_thread([&] { return host->string_property(item, name); }).value_or("<none>");
  }
  // The centre of the image the panel is told to show.
  std::array<int, 4> shown_centre(const testing::NotifierItem& item) {
    const std::string image = property(item, "IconThemePath") + "/" + property(item, "IconName") + ".png";
    base::error_ptr error;
    auto pixbuf = base::gobject_ptr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file(image.c_str(), error.out()));
    EXPECT_TRUE(pixbuf) << image;
    // All zeros, which matches neither of the expected colours.
    if (!pixbuf) return {};
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf.get()), 64);
    // Row 32, column 32 of a 64-pixel square. Rows are stepped by the row stride because they may
    // be padded; the 4 bytes per pixel count on an alpha channel.
    const guchar* centre = gdk_pixbuf_get_pixels(pixbuf.get()) + 32 * gdk_pixbuf_get_rowstride(pixbuf.get()) + 32 * 4;
    return {centre[0], centre[1], centre[2], centre[3]};
  }
};

TEST_F(TrayOnTheBus, ShowsTheRunningIconTheTooltipAndTheMenu) {
  auto desktop = std::make_shared<RecordingDesktop>();
  ASSERT_NO_FATAL_FAILURE(build_tray(desktop));
  const auto item = registered();

  EXPECT_EQ(property(item, "Id"), "tembrix-tray");
  EXPECT_EQ(property(item, "Title"), "Tembrix");
  EXPECT_EQ(property(item, "XAyatanaLabel"), "");
  // Opaque green, the centre of the image for a running daemon.
  EXPECT_EQ(shown_centre(item), (std::array<int, 4>{52, 199, 89, 255}));

  const auto layout = off_ui_thread([&] { return host->menu_layout(item); });
  std::vector<std::string> shown;
  for (const auto& node : layout) {
    // Separators are told apart by their type and written as dashes, so one list checks both order
    // and grouping.
    shown.push_back(node.type == "separator" ? "---" : node.label);
    EXPECT_TRUE(node.visible && node.enabled && !node.has_shortcut) << node.label;
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"Go to dashboard", "---", "Inspect daemon (live log)", "---",
                                             "Switch provider…", "Uninstall Tembrix…", "---", "Quit Tembrix"}));
}

TEST_F(TrayOnTheBus, StartsOnTheStoppedIconForADaemonThatIsDown) {
  auto desktop = std::make_shared<RecordingDesktop>();
  ASSERT_NO_FATAL_FAILURE(build_tray(desktop, false));
  const auto item = registered();
  // Opaque red, the centre of the image for a stopped daemon.
  EXPECT_EQ(shown_centre(item), (std::array<int, 4>{255, 69, 58, 255}));
  EXPECT_EQ(property(item, "Title"), "Tembrix") << "the tooltip waits for the first poll";
}

TEST_F(TrayOnTheBus, ClickingEachItemDoesWhatItSays) {
  // Recorders for the two programs the clicks start: a terminal for the inspector and the helper
  // for quitting.
  write_recording_program(bin(), "gnome-terminal", bin());
  write_recording_program(bin(), "pkexec", bin());
  auto desktop = std::make_shared<RecordingDesktop>();
  ASSERT_NO_FATAL_FAILURE(build_tray(desktop));
  const auto item = registered();
  const auto layout = off_ui_thread([&] { return host->menu_layout(item); });
  // Positions count the separators too: 0 dashboard, 2 inspect, 4 switch, 5 uninstall, 7 quit.
  ASSERT_EQ(layout.size(), 8u);
  auto click = [&](int position) {
    ASSERT_TRUE(off_ui_thread([&] { return host->click(item, layout[position].id); }));
  };

  click(0);
  // A click takes effect through the main loop, so the test pumps it until the calls have come in.
  // The totals add up over the test: 2 for the dashboard, then 3 for each navigation, giving 5 and
  // 8.
  ASSERT_TRUE(pump_until([&] { return desktop->calls().size() == 2; }));
  EXPECT_EQ(desktop->calls(), (std::vector<std::string>{"show_and_focus", "emit tembrix://nav \"dashboard\""}));

  click(4);
  ASSERT_TRUE(pump_until([&] { return desktop->calls().size() == 5; }));
  EXPECT_EQ(desktop->calls()[4], guarded("https://example.test/setup?mode=switch"));

  click(5);
  ASSERT_TRUE(pump_until([&] { return desktop->calls().size() == 8; }));
  EXPECT_EQ(desktop->calls()[5], "emit tembrix://nav \"uninstall\"");
  EXPECT_EQ(desktop->calls()[7], guarded("https://example.test/uninstall"));

  click(2);
  // The paths hang off HOME, which the fixture points at its temporary folder.
  const auto paths = shell::inspector_paths(home.path() / ".tembrix");
  EXPECT_EQ(wait_for_call(bin(), "gnome-terminal"),
            (std::vector<std::string>{"--", "bash", "-lc", shell::inspector_command(paths)}));
  EXPECT_EQ(desktop->calls().size(), 8u) << "the inspector leaves the window alone";

  // Last, because the quit sequence ends in an exit request.
  click(7);
  ASSERT_TRUE(off_ui_thread([&] { return desktop->wait_for_exit(); }));
  EXPECT_EQ(desktop->exit_code(), 0);
  // Needs no waiting: the sequence runs the helper before it requests the exit.
  ASSERT_TRUE(last_recorded_call(bin(), "pkexec"));
  EXPECT_EQ(last_recorded_call(bin(), "pkexec")->back(), disable_line);
}

TEST_F(TrayOnTheBus, MiddleClickBringsTheWindowForward) {
  auto desktop = std::make_shared<RecordingDesktop>();
  ASSERT_NO_FATAL_FAILURE(build_tray(desktop));
  const auto item = registered();
  ASSERT_TRUE(off_ui_thread([&] { return host->secondary_activate(item); }));
  ASSERT_TRUE(pump_until([&] { return !desktop->calls().empty(); }));
  // Only the first call is checked, since the pump stops as soon as one is there and the event
  // comes after it.
  EXPECT_EQ(desktop->calls().front(), "show_and_focus");
}

}  // namespace
}  // namespace tembrix::shell
