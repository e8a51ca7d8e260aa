#include "shell/inspector.h"

#include <gtest/gtest.h>

#include <set>

#include "base/process.h"
#include "base/text.h"
#include "daemon_link/locations.h"
#include "shell/test_support.h"
#include "testing/fixtures.h"

namespace tembrix::shell {
namespace {

namespace fs = std::filesystem;
using shell::wait_for_call;
using testing::last_recorded_call;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;
using testing::write_recording_program;
using testing::write_script;

// Takes a string because the line-drawing character is three bytes long in UTF-8 and does not fit
// in a char.
std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The JSON quotes carry a backslash because the control examples are echoed inside double quotes;
// an ordinary path needs no escaping in either kind of quotes.
TEST(InspectorScript, IsTheFourteenCommandsWithThePathsInPlace) {
  const auto paths = shell::inspector_paths("/home/ann/.tembrix");
  const std::string expected =
      "clear; "
      "echo '── Tembrix daemon inspector ──'; "
      "echo 'PID:     '$(cat '/home/ann/.tembrix/daemon.pid' 2>/dev/null || echo unknown); "
      "echo 'Log:     /home/ann/.tembrix/daemon.log'; "
      "echo 'Ctrl:    /home/ann/.tembrix/control.sock'; "
      "echo ''; "
      "echo 'Send a control command (in another window or after Ctrl+C):'; "
      "echo \"  echo '{\\\"action\\\":\\\"status\\\"}' | nc -U '/home/ann/.tembrix/control.sock'\"; "
      "echo \"  echo '{\\\"action\\\":\\\"pause\\\"}'  | nc -U '/home/ann/.tembrix/control.sock'\"; "
      "echo \"  echo '{\\\"action\\\":\\\"resume\\\"}' | nc -U '/home/ann/.tembrix/control.sock'\"; "
      "echo ''; "
      "echo 'Tailing log (Ctrl+C to stop tail; daemon keeps running)...'; "
      "echo '" +
      repeated("─", 58) +
      "'; "
      "tail -n 100 -f '/home/ann/.tembrix/daemon.log'";
  EXPECT_EQ(shell::inspector_script(paths), expected);
  EXPECT_EQ(shell::inspector_command(paths), expected + "; exec bash");
}

TEST(InspectorArgv, FirstTerminalFoundWinsElseTheOpener) {
  const auto paths = shell::inspector_paths("/d");
  const std::string c = shell::inspector_command(paths);
  struct Case {
    std::set<std::string_view> installed;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {{"gnome-terminal", "xterm"}, {"gnome-terminal", "--", "bash", "-lc", c}},
      {{"konsole", "xfce4-terminal", "xterm"}, {"konsole", "-e", "bash", "-lc", c}},
      {{"xfce4-terminal", "xterm"}, {"xfce4-terminal", "-e", "bash -lc " + base::shell_quote(c)}},
      {{"xterm"}, {"xterm", "-e", "bash", "-lc", c}},
      {{}, {"xdg-open", "/d/daemon.log"}},
  };
  for (const auto& row : cases) {
    auto argv = shell::inspector_argv(paths, [&](std::string_view program) { return row.installed.contains(program); });
    EXPECT_EQ(argv, row.argv);
  }
}

// The home has a space, a quote and a command substitution in it: the
// script must print and use the paths as they are, and run nothing else.
class InspectorInAnAwkwardHome : public ::testing::Test {
 protected:
  // A real tail -f would go on following the log; the recording tail ends, so run_and_wait can
  // return.
  void SetUp() override {
    fs::create_directories(data());
    fs::create_directories(bin());
    write_script(bin() / "clear", "");
    write_recording_program(bin(), "tail", bin());
    write_recording_program(bin(), "nc", bin());
  }

  // The substitution names a relative file: if a quoting layer let it run, pwned would appear in
  // the working directory that run_in_shell sets, which is where the tests look.
  fs::path data() const { return root.path() / "it's a $(touch pwned) home" / ".tembrix"; }
  fs::path bin() const { return root.path() / "bin"; }

  std::string run_in_shell(const std::string& script) {
    auto outcome = base::run_and_wait({.argv = {"/bin/sh", "-c", script},
                                       .env = {{"PATH", bin().string() + ":/usr/bin:/bin"}},
                                       .cwd = root.path().string(),
                                       .out = base::Stdio::pipe});
    EXPECT_TRUE(outcome.has_value());
    return outcome ? outcome->out : "";
  }

  TempDir root{"tembrix-inspector-"};
};

TEST_F(InspectorInAnAwkwardHome, PrintsAndFollowsThePathsAsTheyAre) {
  const auto paths = shell::inspector_paths(data());
  const std::string output = run_in_shell(shell::inspector_script(paths));

  const std::string socket = paths.socket.string();
  // There is no pid file yet: cat fails with its message discarded, and the || branch prints
  // unknown.
  EXPECT_NE(output.find("PID:     unknown\n"), std::string::npos) << output;
  EXPECT_NE(output.find("Log:     " + paths.log.string() + "\n"), std::string::npos) << output;
  EXPECT_NE(output.find("Ctrl:    " + socket + "\n"), std::string::npos) << output;
  // Unlike the Ctrl line, this one is meant for pasting, so the path must still be quoted after
  // echo has used up one layer of escaping.
  EXPECT_NE(output.find("  echo '{\"action\":\"pause\"}'  | nc -U " + base::shell_quote(socket) + "\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(last_recorded_call(bin(), "tail"), (std::vector<std::string>{"-n", "100", "-f", paths.log.string()}));
  EXPECT_FALSE(fs::exists(root.path() / "pwned"));

  // The substitution drops the newline after 4242 and echo adds its own.
  write_file(paths.pid, "4242\n");
  EXPECT_NE(run_in_shell(shell::inspector_script(paths)).find("PID:     4242\n"), std::string::npos);
}

TEST_F(InspectorInAnAwkwardHome, ThePrintedControlCommandsWorkWhenPasted) {
  const auto paths = shell::inspector_paths(data());
  const std::string output = run_in_shell(shell::inspector_script(paths));
  const auto start = output.find("  echo '{\"action\":\"status\"}'");
  ASSERT_NE(start, std::string::npos) << output;
  const std::string pasted = output.substr(start, output.find('\n', start) - start);

  run_in_shell(pasted);
  // The path arrives as one argument, so its quote and blanks survived both the shell that printed
  // the command and the one that ran it.
  EXPECT_EQ(last_recorded_call(bin(), "nc"), (std::vector<std::string>{"-U", paths.socket.string()}));
  EXPECT_FALSE(fs::exists(root.path() / "pwned"));
}

TEST_F(InspectorInAnAwkwardHome, XfceGetsOneWordThatSplitsBackIntoTheCommand) {
  const auto paths = shell::inspector_paths(data());
  auto argv = shell::inspector_argv(paths, [](std::string_view program) { return program == "xfce4-terminal"; });
  ASSERT_EQ(argv.size(), 3u);
  // The terminal splits its -e text by shell rules; so does `set --`.
  auto outcome = base::run_and_wait(
      {.argv = {"/bin/sh", "-c", "eval \"set -- $1\"; printf '%s|%s|%s|%s' \"$#\" \"$1\" \"$2\" \"$3\"", "sh", argv[2]},
       .out = base::Stdio::pipe});
  ASSERT_TRUE(outcome.has_value());
  // eval parses argv[2] once more, as the terminal would, and the extra "sh" just fills $0. Three
  // words must come out, the last being the command with the added quoting gone.
  EXPECT_EQ(outcome->out, "3|bash|-lc|" + shell::inspector_command(paths));
}

// PATH holds nothing but bin(), so terminals installed on the test machine are not found. home is
// declared first because both variables are initialised from its path.
class OpenInspector : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(bin()); }
  fs::path bin() const { return home.path() / "bin"; }

  TempDir home{"tembrix-open-inspector-"};
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv path_env{"PATH", bin().string()};
};

TEST_F(OpenInspector, StartsOnlyTheFirstTerminalOnPath) {
  write_recording_program(bin(), "gnome-terminal", bin());
  write_recording_program(bin(), "xterm", bin());
  shell::open_inspector();

  const auto paths = shell::inspector_paths(home.path() / ".tembrix");
  EXPECT_EQ(wait_for_call(bin(), "gnome-terminal"),
            (std::vector<std::string>{"--", "bash", "-lc", shell::inspector_command(paths)}));
  EXPECT_FALSE(last_recorded_call(bin(), "xterm"));
}

// With no terminal in bin() the search falls through to xdg-open. The log file does not have to
// exist for that.
TEST_F(OpenInspector, WithoutATerminalOpensTheLogWithTheDesktopOpener) {
  write_recording_program(bin(), "xdg-open", bin());
  shell::open_inspector();
  EXPECT_EQ(wait_for_call(bin(), "xdg-open"),
            (std::vector<std::string>{(home.path() / ".tembrix/daemon.log").string()}));
}

}  // namespace
}  // namespace tembrix::shell
