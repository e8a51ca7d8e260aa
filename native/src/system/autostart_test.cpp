#include "system/autostart.h"

#include <gtest/gtest.h>

#include "scripts/test_support.h"
#include "system/autostart_commands.h"
#include "testing/fixtures.h"

namespace tembrix::system {
namespace {

namespace fs = std::filesystem;
using testing::recorded_calls;
using testing::ScopedEnv;
using testing::TempDir;

using Calls = std::vector<std::vector<std::string>>;

// Recording pkexec and systemctl; the systemctl stand-in complains on
// standard error and ends as SYSTEMCTL_STATUS says ("kill": by a signal).
class Autostart : public ::testing::Test {
 protected:
  void SetUp() override {
    base::gchar_ptr bash(g_find_program_in_path("bash"));
    ASSERT_TRUE(bash);
    fs::create_symlink(bash.get(), bin_ / "bash");
    scripts::write_recording_helper(bin_.path(), "pkexec", records_.path());
    testing::write_recording_program(bin_.path(), "systemctl", records_.path(),
                                     "echo enabled; echo 'systemctl complains' >&2\n"
                                     "[ \"$SYSTEMCTL_STATUS\" = kill ] && kill -KILL $$\n"
                                     "exit \"${SYSTEMCTL_STATUS:-0}\"\n");
    // Only the stand-ins and bash: nothing of the real system is reachable.
    path_ = std::make_unique<ScopedEnv>("PATH", bin_.path().string());
  }

  TempDir bin_{"tembrix-bin-"};
  TempDir records_{"tembrix-records-"};
  // Set only at the end of SetUp, hence a pointer. Being declared last, it is destroyed before the
  // folder that PATH names.
  std::unique_ptr<ScopedEnv> path_;
};

TEST_F(Autostart, SwitchesRunTheFixedLinesThroughTheHelper) {
  {
    // The same failing systemctl serves both calls. Enabling reports status 1 and the complaint,
    // while the disable line hides both: "|| true" gives 0 and the redirection empties standard
    // error.
    ScopedEnv status("SYSTEMCTL_STATUS", "1");
    auto enabled = system::enable_autostart();
    ASSERT_TRUE(enabled) << enabled.error();
    EXPECT_EQ(enabled->exit_code, 1) << "a failing systemctl shows in the result only";
    EXPECT_EQ(enabled->stdout_text, "enabled\n");
    EXPECT_EQ(enabled->stderr_text, "systemctl complains\n");

    auto disabled = system::disable_autostart();
    ASSERT_TRUE(disabled) << disabled.error();
    EXPECT_EQ(disabled->exit_code, 0);
    EXPECT_EQ(disabled->stderr_text, "");
  }
  EXPECT_EQ(recorded_calls(records_.path(), "pkexec"),
            (Calls{{"bash", "-c", "systemctl enable --now tembrix-daemon"},
                   {"bash", "-c", "systemctl disable --now tembrix-daemon 2>/dev/null || true"}}));
  EXPECT_EQ(recorded_calls(records_.path(), "systemctl"),
            (Calls{{"enable", "--now", "tembrix-daemon"}, {"disable", "--now", "tembrix-daemon"}}));
  EXPECT_STREQ(system::disable_autostart_command, "systemctl disable --now tembrix-daemon 2>/dev/null || true");
}

TEST_F(Autostart, EnabledIsTrueOnlyForANormalExitWithZero) {
  struct Case {
    const char* status;
    bool enabled;
  } cases[] = {{"0", true}, {"1", false}, {"4", false}, {"kill", false}};
  for (const auto& c : cases) {
    ScopedEnv status("SYSTEMCTL_STATUS", c.status);
    auto enabled = system::autostart_enabled();
    ASSERT_TRUE(enabled) << enabled.error();
    EXPECT_EQ(*enabled, c.enabled) << c.status;
  }
  EXPECT_EQ(recorded_calls(records_.path(), "systemctl").at(0),
            (std::vector<std::string>{"is-enabled", "tembrix-daemon"}));
  EXPECT_FALSE(fs::exists(testing::recording_path(records_.path(), "pkexec"))) << "asking needs no privileges";
}

TEST_F(Autostart, MissingProgramsAreErrors) {
  fs::remove(bin_ / "systemctl");
  auto enabled = system::autostart_enabled();
  ASSERT_FALSE(enabled);
  EXPECT_EQ(enabled.error().rfind("systemctl is-enabled: ", 0), 0u) << enabled.error();

  fs::remove(bin_ / "pkexec");
  // Both calls are made while the list is built, with the helper already gone.
  for (auto switched : {system::enable_autostart(), system::disable_autostart()}) {
    ASSERT_FALSE(switched);
    EXPECT_EQ(switched.error(), "no graphical sudo helper found (install policykit-1 or similar)");
  }
}

TEST_F(Autostart, CommandsAnswerResultsAndBooleans) {
  bridge::CommandTable table;
  system::add_autostart_commands(table);
  // Follows a command's two stages: prepare checks the arguments and gives back the work, which is
  // then run right here on the test's thread, although it is marked as background.
  auto run = [&](const char* name) {
    const bridge::Command* command = table.find(name);
    EXPECT_TRUE(command) << name;
    EXPECT_EQ(command->runs, bridge::Runs::background) << name;
    auto work = command->prepare(bridge::Invocation{name, nullptr});
    EXPECT_TRUE(work) << name;
    return (*work)();
  };
  auto enabled = run("autostart_enabled");
  ASSERT_TRUE(enabled) << enabled.error();
  EXPECT_EQ(*enabled, bridge::json(true));
  auto disabled = run("disable_autostart");
  ASSERT_TRUE(disabled) << disabled.error();
  EXPECT_EQ(disabled->dump(), R"({"exit_code":0,"stdout":"enabled\n","stderr":""})");
  auto switched_on = run("enable_autostart");
  ASSERT_TRUE(switched_on) << switched_on.error();
  EXPECT_EQ(switched_on->dump(), R"({"exit_code":0,"stdout":"enabled\n","stderr":"systemctl complains\n"})");
}

}  // namespace
}  // namespace tembrix::system
