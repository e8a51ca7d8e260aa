#include "scripts/run_script.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <regex>

#include "scripts/test_support.h"
#include "testing/fixtures.h"

namespace tembrix::scripts {
namespace {

namespace fs = std::filesystem;
using scripts::RunScriptResult;
using scripts::ScriptEnv;
using scripts::write_recording_helper;
using testing::entries_of;
using testing::lines_of;
using testing::read_file;
using testing::recorded_calls;
using testing::ScopedEnv;
using testing::write_file;

// Restores the umask at the end of a test.
class ScopedUmask {
 public:
  // umask() sets the new mask and returns the old one in the same call, which is what the
  // destructor puts back.
  explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(saved_); }

 private:
  mode_t saved_;
};

// A private home, temporary directory and helper folder, with the program's
// base URL and user fixed.
class ScriptRun : public ::testing::Test, protected scripts::ScriptSandbox {
 protected:
  // PATH with only `bin_` and bash: no system privilege helper can be found.
  void isolate_path() {
    // Bash has to be located before PATH is narrowed, since the search itself uses PATH. The link
    // then keeps it reachable from the sandbox folder.
    base::gchar_ptr bash(g_find_program_in_path("bash"));
    ASSERT_TRUE(bash);
    fs::create_symlink(bash.get(), bin_ / "bash");
    path_ = std::make_unique<ScopedEnv>("PATH", bin_.path().string());
  }

  ScopedEnv base_env_{"TEMBRIX_BASE_URL", "https://program.example"};
  // Empty until isolate_path() fills it, so other tests keep the normal PATH. Declared after
  // base_env_, it is undone first.
  std::unique_ptr<ScopedEnv> path_;
};

// The comparison is on the dumped text, so a change in key order fails as well as a change in
// value. The -1 shows that the status is written as a signed number.
TEST(RunScriptResult, SerialisesInTheFixedKeyOrder) {
  RunScriptResult result{-1, "out", "err"};
  EXPECT_EQ(result.to_json().dump(), R"({"exit_code":-1,"stdout":"out","stderr":"err"})");
}

TEST(DecodeRunScriptArgs, TakesUrlAndOptionalStringMapUnderArgs) {
  using bridge::json;
  const std::string prefix = "invalid args `args` for command `run_remote_script`: ";
  // Rows with an error leave url and env at their defaults, as the loop does not read them there.
  // The accepted rows cover a missing, a null and an empty "env", an unknown extra key and an
  // empty url. The row with "B" before "A" holds the decoder to the given order instead of a
  // sorted one.
  struct Case {
    json args;
    std::string error;  // empty: accepted
    std::string url;
    ScriptEnv env;
  } cases[] = {
      {{{"args", {{"url", "/install.sh"}}}}, "", "/install.sh", {}},
      {{{"args", {{"url", "/x"}, {"env", nullptr}, {"other", 1}}}}, "", "/x", {}},
      {{{"args", {{"url", "/x"}, {"env", json::object()}}}}, "", "/x", {}},
      {{{"args", {{"url", ""}, {"env", {{"B", "2"}, {"A", "it's"}}}}}}, "", "", {{"B", "2"}, {"A", "it's"}}},
      {{{"url", "/install.sh"}}, "command run_remote_script missing required key args"},
      {json(nullptr), "command run_remote_script missing required key args"},
      {{{"args", "x"}}, prefix + "invalid type: string \"x\", expected struct RunScriptArgs"},
      {{{"args", json::object()}}, prefix + "missing field `url`"},
      {{{"args", {{"url", 5}}}}, prefix + "invalid type: number 5, expected a string"},
      {{{"args", {{"url", "/x"}, {"env", json::array()}}}}, prefix + "invalid type: a sequence, expected a map"},
      {{{"args", {{"url", "/x"}, {"env", {{"A", 1}}}}}}, prefix + "invalid type: number 1, expected a string"},
  };
  for (const auto& c : cases) {
    bridge::Invocation call{"run_remote_script", c.args};
    auto decoded = scripts::decode_run_script_args(call);
    if (!c.error.empty()) {
      ASSERT_FALSE(decoded) << c.args.dump();
      EXPECT_EQ(decoded.error(), c.error);
      // A refused row has no decoded value, so the checks below must be skipped for it.
      continue;
    }
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->url, c.url);
    EXPECT_EQ(decoded->env, c.env);
  }
  // The third field marks a call that came with a bytes payload. It gets its own message instead
  // of the one for a missing key.
  bridge::Invocation bytes{"run_remote_script", nullptr, true};
  EXPECT_EQ(scripts::decode_run_script_args(bytes).error(),
            "command run_remote_script expected a value for key args but the IPC call used a bytes payload");
}

TEST_F(ScriptRun, UserScriptStatusAndOutputAreTheAnswer) {
  // A status of 3 and a death by signal are both answers, and output written before the signal is
  // kept. In the last row printf emits the single bytes 0xFF and 0xC0; neither is valid UTF-8, so
  // each becomes one U+FFFD, on both streams.
  struct Case {
    const char* script;
    int exit_code;
    std::string out, err;
  } cases[] = {
      {"echo out; echo err >&2; exit 3", 3, "out\n", "err\n"},
      {"echo before; kill -KILL $$", -1, "before\n", ""},
      {"printf 'a\\377b'; printf '\\300' >&2", 0, "a\uFFFDb", "\uFFFD"},
  };
  for (const auto& c : cases) {
    auto result = scripts::run_user_script(c.script, {});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->exit_code, c.exit_code) << c.script;
    EXPECT_EQ(result->stdout_text, c.out) << c.script;
    EXPECT_EQ(result->stderr_text, c.err) << c.script;
  }
}

TEST_F(ScriptRun, UserScriptGetsTheProgramsBaseUrlAndNodePath) {
  // The page sets both of the program's own names here, which shows who wins for each. The
  // greeting holds a quote, a "$" and a line break, and must reach the script unchanged because it
  // travels as an environment value and not as shell text.
  const ScriptEnv env{{"TEMBRIX_BASE_URL", "https://page.example"},
                      {"PATH", "/page/bin:/usr/bin:/bin"},
                      {"GREETING", "it's a $x\nline"}};
  const char* script = "echo \"$TEMBRIX_BASE_URL\"; echo \"$PATH\"; printf '%s' \"$GREETING\"";
  const std::string own_path = "/usr/local/bin:/opt/homebrew/bin:" + scripts::path_with(bin_.path());
  ScopedEnv path("PATH", own_path);
  {
    // No node prefix: the page's PATH stays.
    auto result = scripts::run_user_script(script, env);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->stdout_text, "https://program.example\n/page/bin:/usr/bin:/bin\nit's a $x\nline");
  }
  {
    // A node program in this folder is what makes the search path gain a prefix. From then on PATH
    // is the prefix plus the program's own PATH, and the page's value is gone.
    testing::write_script(home_ / ".local/bin/node", "");
    auto result = scripts::run_user_script(script, env);
    ASSERT_TRUE(result) << result.error();
    // Index 1 is the second line, the one that prints PATH; the line break in the greeting comes
    // later and does not shift it.
    EXPECT_EQ(lines_of(result->stdout_text).at(1), (home_ / ".local/bin").string() + ":" + own_path);
  }
}

TEST_F(ScriptRun, UserScriptLeavesOutPairsTheEnvironmentCannotHold) {
  // The explicit length 3 matters: built from the bare literal, the string would end at the NUL
  // and be an ordinary "a". Had "A=B" been passed on, the child would see a variable A with the
  // value "B=x".
  const ScriptEnv env{{"A=B", "x"}, {"", "y"}, {"NUL", std::string("a\0b", 3)}, {"KEPT", "yes"}};
  auto result = scripts::run_user_script("echo \"${A-unset} ${NUL-unset} $KEPT $HOME\"", env);
  ASSERT_TRUE(result) << result.error();
  // The last word is the sandbox home, which shows that the child keeps the inherited environment
  // besides the given pairs.
  EXPECT_EQ(result->stdout_text, "unset unset yes " + home_.path().string() + "\n");
}

// The first command writes 1 MiB while more than 1 MiB of script is still to be sent. Both amounts
// far exceed a pipe's buffer, so a parent that sent all its input before reading any output would
// wait on bash while bash waited on it.
TEST_F(ScriptRun, LargeScriptWithLargeEarlyOutputCannotDeadlock) {
  const size_t mib = 1 << 20;
  std::string script = "head -c " + std::to_string(mib) + " /dev/zero | tr '\\0' x\n";
  // Each filler line is 64 bytes: two for the "# ", 61 letters and the line break. Bash reads them
  // as comments, so they add size without output.
  const std::string comment = "# " + std::string(61, 'p') + "\n";
  while (script.size() < mib + 100) script += comment;
  script += "echo; echo end\n";
  auto result = scripts::run_user_script(script, {});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->exit_code, 0);
  EXPECT_EQ(result->stdout_text, std::string(mib, 'x') + "\nend\n");
}

TEST_F(ScriptRun, UserScriptFailuresNameTheirStep) {
  {
    ScopedEnv path("PATH", (bin_ / "nothing-here").string());
    auto result = scripts::run_user_script("true", {});
    ASSERT_FALSE(result);
    // Searching backwards from position 0 can match at the very start alone, so this tests for a
    // prefix and leaves the system's own wording after it open.
    EXPECT_EQ(result.error().rfind("spawn bash: ", 0), 0u) << result.error();
  }
  // bash stops reading at "exit", so the rest no longer fits into the pipe.
  auto result = scripts::run_user_script("exit 0\n" + std::string(4 << 20, '#'), {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("write script to bash stdin: ", 0), 0u) << result.error();
}

TEST(AdminCommandLine, AssignmentsThenEnvBash) {
  // The values fill AdminCommandParts in the order its fields are declared, so inserting a field
  // in the middle would shift them. The byte count 41 shows up as count=42 in the expected line.
  scripts::AdminCommandParts all{{"/usr/local/bin", "/opt/homebrew/bin"},
                                 "https://base.example",
                                 "alice",
                                 "/home/alice",
                                 "/tmp/tembrix-install-1.sh",
                                 std::string(64, 'a'),
                                 41,
                                 "tembrix-admin-check-x",
                                 {"/home/alice/.nvm/versions/node/v20/bin"}};
  const std::string assignments =
      "PATH='/usr/local/bin:/opt/homebrew/bin':$PATH:'/home/alice/.nvm/versions/node/v20/bin' "
      "TEMBRIX_BASE_URL='https://base.example' SUDO_USER='alice' USER='alice' HOME='/home/alice' ";
  EXPECT_EQ(scripts::admin_assignments(all), assignments);
  // The whole line is compared because the order of its steps carries the protection: copy, open,
  // remove, judge the copy, check owner and digest, then run.
  EXPECT_EQ(scripts::admin_command_line(all),
            "d=$(umask 077 && mktemp -d) || { echo 'tembrix-admin-check-x copy' >&2; exit 125; }; "
            "(umask 077 && set -C && dd if='/tmp/tembrix-install-1.sh' iflag=nofollow,nonblock,count_bytes,fullblock "
            "bs=65536 count=42 status=none > \"$d/s\") && exec 3< \"$d/s\"; "
            "k=$?; rm -f -- \"$d/s\"; rmdir -- \"$d\"; "
            "[ \"$k\" = 0 ] || { echo 'tembrix-admin-check-x copy' >&2; exit 125; }; "
            "[ -O /dev/fd/3 ] && [ \"$(sha256sum < /dev/fd/3)\" = '" +
                std::string(64, 'a') +
                "  -' ] || "
                "{ echo 'tembrix-admin-check-x changed' >&2; exit 125; }; " +
                assignments + "/usr/bin/env bash /proc/$$/fd/3 3<&-");
  // The fields left out keep their defaults, so there is no user, no home and no second folder
  // list. The quote in the URL and the one in the script path must each come out as '\'' inside
  // their quoted words.
  scripts::AdminCommandParts bare{
      {"/usr/local/bin", "/opt/homebrew/bin"}, "https://it's", std::nullopt, std::nullopt, "/t/x y'.sh"};
  EXPECT_EQ(scripts::admin_assignments(bare),
            "PATH='/usr/local/bin:/opt/homebrew/bin':$PATH TEMBRIX_BASE_URL='https://it'\\''s' ");
  EXPECT_NE(scripts::admin_command_line(bare).find(" if='/t/x y'\\''.sh' iflag="), std::string::npos);
  EXPECT_TRUE(scripts::admin_command_line(bare).ends_with(
      "TEMBRIX_BASE_URL='https://it'\\''s' /usr/bin/env bash /proc/$$/fd/3 3<&-"));

  // Null stands for an unset variable and gives the same answer as an empty one. The comparison
  // with "root" is exact, so "Root" is handed on as an ordinary name.
  struct UserCase {
    const char* value;
    std::optional<std::string> handed_on;
  } users[] = {
      {nullptr, std::nullopt}, {"", std::nullopt}, {"root", std::nullopt}, {"alice", "alice"}, {"Root", "Root"}};
  for (const auto& c : users) EXPECT_EQ(scripts::handed_on_user(c.value), c.handed_on) << (c.value ? c.value : "unset");

  // The "alice2" row shares its first 11 characters with the folder and still lies outside. The
  // rows with a trailing slash and with "/" have their separator inside the folder text, so the
  // next character of the path need not be one.
  struct InsideCase {
    const char* path;
    const char* dir;
    bool inside;
  } insides[] = {{"/home/alice/.nvm/v/bin", "/home/alice", true},
                 {"/home/alice/.nvm/v/bin", "/home/alice/", true},
                 {"/home/alice", "/home/alice", true},
                 {"/home/alice2/.nvm/v/bin", "/home/alice", false},
                 {"/usr/local/bin", "/home/alice", false},
                 {"/usr/local/bin", "/", true}};
  for (const auto& c : insides) EXPECT_EQ(scripts::inside_dir(c.path, c.dir), c.inside) << c.path << " in " << c.dir;

  // An unset and an empty temporary directory both fall back to /tmp.
  EXPECT_EQ(scripts::admin_script_path(nullptr, 42), "/tmp/tembrix-install-42.sh");
  EXPECT_EQ(scripts::admin_script_path("", 42), "/tmp/tembrix-install-42.sh");
  EXPECT_EQ(scripts::admin_script_path("/var/tmp/x", 0), "/var/tmp/x/tembrix-install-0.sh");

  EXPECT_EQ(scripts::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::string first = scripts::admin_check_marker();
  EXPECT_TRUE(first.starts_with("tembrix-admin-check-")) << first;
  EXPECT_NE(first, scripts::admin_check_marker()) << "every run has its own marker";
}

TEST(AdminCommandLine, OnlyTheMarkedStatusOfTheCheckIsARefusal) {
  const std::string marker = "tembrix-admin-check-1234";
  // The first three rows are refusals: one alone, one after another program's message and one
  // without a final line break. Each of the others breaks one condition: no marker, a status of 0
  // or 126, a marker from another run, or text before or after the expected words on the line.
  struct Case {
    int exit_code;
    std::string err;
    std::optional<std::string> error;
  } cases[] = {
      {125, marker + " changed\n", scripts::script_changed_text},
      {125, "cat: x: No such file or directory\n" + marker + " copy\n", scripts::script_not_copied_text},
      {125, marker + " changed", scripts::script_changed_text},
      {125, "the script's own failure\n", std::nullopt},
      {0, marker + " changed\n", std::nullopt},
      {126, marker + " copy\n", std::nullopt},
      {125, "tembrix-admin-check-9999 changed\n", std::nullopt},
      {125, "x " + marker + " changed\n", std::nullopt},
      {125, marker + " changed later\n", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scripts::refused_check_error({c.exit_code, "", c.err}, marker), c.error) << c.exit_code << " " << c.err;
  }
}

TEST(ExportLines, OnlyShellNamesAreExported) {
  // Names are judged byte by byte, so the non-ASCII letter is refused like a dash, a dot or a
  // space. Digits are refused in first place but accepted later, as in GOOD_1.
  const ScriptEnv env{{"GOOD_1", "it's"}, {"A-B", "x"}, {"A.B", "x"}, {"", "x"}, {"1AB", "x"},
                      {"_under", "$v"},   {"É", "x"},   {"A B", "x"}, {"Z", ""}};
  // An empty value is still exported, and '$v' stays in single quotes so the shell will not expand
  // it.
  EXPECT_EQ(scripts::export_lines(env), "export GOOD_1='it'\\''s'\nexport _under='$v'\nexport Z=''\n");
}

TEST_F(ScriptRun, AdminScriptRunsAsAPrivateFileThroughTheHelper) {
  // The stand-in notes the mode of the user's file while the prompt would be open.
  write_recording_helper(bin_.path(), "pkexec", records_.path(),
                         "stat -c %a \"$TMPDIR\"/tembrix-install-*.sh > '" + (records_ / "mode").string() + "'\n");
  // V1 to V4 hold a quote, a space, a "$" and a line break, which would be damaged by missing
  // quoting. The three names with a dash, a dot or a leading digit must not appear among the
  // exports, and the base URL and PATH rows show what the page can set in this mode.
  const ScriptEnv env{{"V1", "it's"},
                      {"V2", "a b"},
                      {"V3", "$HOME"},
                      {"V4", "line1\nline2"},
                      {"A-B", "x"},
                      {"A.B", "x"},
                      {"1AB", "x"},
                      {"GOOD_1", "ok"},
                      {"TEMBRIX_BASE_URL", "https://page.example"},
                      {"PATH", "/page/bin:/usr/bin:/bin"}};
  // Root runs its own copy: private to it and not inherited by the script's children.
  const std::string script =
      "stat -L -c %a \"$0\"; [ -e /proc/$$/fd/3 ] && echo inherited || echo closed\n"
      "printf '%s|' \"$V1\" \"$V2\" \"$V3\" \"$V4\"; echo\n"
      "grep '^export' \"$0\" | cut -d= -f1 | tr '\\n' ' '; echo\n"
      "echo \"$TEMBRIX_BASE_URL\"; echo \"$PATH\"\n"
      "echo \"${SUDO_USER-unset} ${USER-unset} $HOME\"\n"
      "exit 5\n";
  // The file must end up 0700 whatever the umask.
  ScopedUmask umask(0177);
  auto result = scripts::run_admin_script(script, env);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->exit_code, 5) << result->stderr_text;
  // The "600" is the mode of root's copy, seen through $0. V4 contains a line break, so the
  // printed values take up two entries. The page's base URL and PATH appear because the exports at
  // the top of the file run after the command line's assignments.
  EXPECT_EQ(lines_of(result->stdout_text),
            (std::vector<std::string>{"600", "closed", "it's|a b|$HOME|line1", "line2|",
                                      "export V1 export V2 export V3 export V4 export GOOD_1 export "
                                      "TEMBRIX_BASE_URL export PATH ",
                                      "https://page.example", "/page/bin:/usr/bin:/bin",
                                      "alice alice " + home_.path().string()}));
  // A mask of 0177 would turn a requested 0700 into 0600, so "700" proves that the mode is set
  // regardless of the mask.
  EXPECT_EQ(read_file(records_ / "mode"), "700\n");
  // This looks at the directory after the call: the script file goes with its owner object, and
  // the copy was removed by the command line before the script started.
  EXPECT_TRUE(entries_of(tmp_.path()).empty()) << "neither the script file nor the copy is left";

  const auto calls = recorded_calls(records_.path(), "pkexec");
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].size(), 3u);
  EXPECT_EQ(calls[0][0], "bash");
  EXPECT_EQ(calls[0][1], "-c");
  std::smatch file, marker;
  // The file name holds the time and the marker is random, so both are taken from the recorded
  // call and put into the expected command line.
  const std::regex file_pattern(" if='(" + tmp_.path().string() + "/tembrix-install-[0-9]+\\.sh)' iflag=");
  ASSERT_TRUE(std::regex_search(calls[0][2], file, file_pattern)) << calls[0][2];
  const std::regex marker_pattern("'(tembrix-admin-check-[0-9a-f-]+) copy'");
  ASSERT_TRUE(std::regex_search(calls[0][2], marker, marker_pattern)) << calls[0][2];
  // Rebuilt the way run_admin_script() builds it, exports first, since the digest and the byte
  // count depend on the exact bytes.
  const std::string content = scripts::export_lines(env) + script;
  EXPECT_EQ(calls[0][2], scripts::admin_command_line({{"/usr/local/bin", "/opt/homebrew/bin"},
                                                      "https://program.example",
                                                      "alice",
                                                      home_.path().string(),
                                                      file[1].str(),
                                                      scripts::sha256_hex(content),
                                                      content.size(),
                                                      marker[1].str()}));
}

TEST_F(ScriptRun, AdminScriptChangedBeforeRootReadsItNeverRuns) {
  // What a process of the same user might do to the file while the password
  // dialog is open. None of these may run anything of the file as root.
  const std::string ran = (records_ / "ran").string();
  const std::string holder = (records_ / "holder").string();
  // The expected error tells where each change is caught. Appended, rewritten or replaced content
  // is copied and then fails the digest. A link fails at the nofollow open, even with the same
  // bytes behind it, and a removed file cannot be opened. A FIFO without a writer reads as empty,
  // so its digest differs, while one held open has no data ready and makes the non-blocking read
  // fail.
  struct Case {
    const char* what;
    std::string meddling;
    const char* error;
  } cases[] = {
      {"a line appended", "echo 'touch " + ran + "' >> \"$f\"", scripts::script_changed_text},
      {"rewritten in place, same length", "printf '#' | dd of=\"$f\" conv=notrunc status=none",
       scripts::script_changed_text},
      {"replaced by another file", "rm \"$f\"; printf 'touch " + ran + "\\n' > \"$f\"", scripts::script_changed_text},
      {"replaced by a link",
       "printf 'touch " + ran + "\\n' > '" + (records_ / "other").string() + "'; ln -sf '" +
           (records_ / "other").string() + "' \"$f\"",
       scripts::script_not_copied_text},
      // Root must not open what a link names: a device can act on being opened.
      {"replaced by a link to the same bytes",
       "cp \"$f\" '" + (records_ / "same").string() + "'; ln -sf '" + (records_ / "same").string() + "' \"$f\"",
       scripts::script_not_copied_text},
      // Nor wait for a FIFO's writer that may never come.
      {"replaced by a FIFO", "rm \"$f\"; mkfifo \"$f\"", scripts::script_changed_text},
      {"replaced by a FIFO someone holds open",
       "rm \"$f\"; mkfifo \"$f\"; sleep 30 <> \"$f\" > /dev/null 2>&1 & echo $! > '" + holder + "'",
       scripts::script_not_copied_text},
      {"removed", "rm \"$f\"", scripts::script_not_copied_text},
  };
  for (const auto& c : cases) {
    // The loop sets "$f" to the real script file, whose name the test cannot know beforehand. It
    // runs before the privileged command, as a change would while the password dialog is open.
    write_recording_helper(bin_.path(), "pkexec", records_.path(),
                           "for f in \"$TMPDIR\"/tembrix-install-*.sh; do " + c.meddling + "; done\n");
    auto result = scripts::run_admin_script("echo kept; touch '" + ran + "'\n", {{"API_KEY", "secret"}});
    ASSERT_FALSE(result) << c.what << ": " << result->stdout_text << result->stderr_text;
    EXPECT_EQ(result.error(), c.error) << c.what;
    EXPECT_FALSE(fs::exists(ran)) << c.what << ": something of the file ran";
    EXPECT_TRUE(entries_of(tmp_.path()).empty()) << c.what << ": neither the script file nor a copy is left";
  }
  // One row leaves a background "sleep 30" holding the FIFO open; its process id was written down
  // so that it can be ended here instead of outliving the test.
  if (fs::exists(holder)) ::kill(std::stoi(read_file(holder)), SIGKILL);
  // The same helper without meddling runs the script: the check itself passes.
  write_recording_helper(bin_.path(), "pkexec", records_.path());
  // The script ends with the check's own status on purpose. Without a marker line on standard
  // error it must still be passed on as an answer.
  auto result = scripts::run_admin_script("echo kept; exit 125\n", {});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->exit_code, 125) << "the script's own status is an answer";
  EXPECT_EQ(result->stdout_text, "kept\n");
}

TEST_F(ScriptRun, AdminScriptTakesNoCommandFromTheUsersNodeFolderBeforeRootsOwn) {
  // Anything of the user's may write into their nvm folder; as root, a "bash"
  // or "uname" there must not stand in for the system's.
  write_recording_helper(bin_.path(), "pkexec", records_.path());
  const fs::path nvm_bin = home_ / ".nvm/versions/node/v20.1.0/bin";
  // The node program is what gets this folder onto the administrator's list; the "bash" and
  // "uname" beside it are the traps.
  testing::write_script(nvm_bin / "node", "echo users-node\n");
  for (const char* name : {"bash", "uname"})
    testing::write_recording_program(nvm_bin, name, records_.path(), "echo shadowed; exit 0\n");

  // Root still finds a runtime: its own when it has one, else the user's.
  auto result = scripts::run_admin_script("uname -s; echo \"$PATH\"; command -v node\n", {});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->exit_code, 0) << result->stderr_text;
  const auto lines = lines_of(result->stdout_text);
  // An ASSERT, because the lines are indexed below and a shorter answer would be read past its
  // end.
  ASSERT_EQ(lines.size(), 3u) << result->stdout_text;
  EXPECT_NE(lines[0], "shadowed");
  // The system folders come first, then the PATH the privileged shell already had, then the folder
  // inside the home.
  EXPECT_EQ(lines[1], "/usr/local/bin:/opt/homebrew/bin:" + std::string(std::getenv("PATH")) + ":" + nvm_bin.string())
      << "the user's runtime comes after root's own search path";
  EXPECT_FALSE(lines[2].empty());
  // A program here leaves a recording when it is run, so a missing file shows that it was not
  // started, not even by the "/usr/bin/env bash" at the end of the command line.
  EXPECT_FALSE(fs::exists(testing::recording_path(records_.path(), "bash")));
  EXPECT_FALSE(fs::exists(testing::recording_path(records_.path(), "uname")));
}

TEST_F(ScriptRun, AdminScriptAsRootHandsOnNoUser) {
  write_recording_helper(bin_.path(), "pkexec", records_.path());
  // "root" and an unset USER take the same route: handed_on_user() gives nothing, and neither
  // assignment is written.
  for (std::optional<std::string> user : {std::optional<std::string>("root"), std::optional<std::string>()}) {
    ScopedEnv user_env("USER", user);
    auto result = scripts::run_admin_script("echo \"${SUDO_USER-unset}\"", {});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->stdout_text, "unset\n");
  }
  // Searching for "USER=" also finds "SUDO_USER=", so one search covers both assignments.
  for (const auto& call : recorded_calls(records_.path(), "pkexec"))
    EXPECT_EQ(call.at(2).find("USER="), std::string::npos) << call.at(2);
}

TEST_F(ScriptRun, AdminScriptWithoutHelperFailsAndLeavesNoFile) {
  isolate_path();
  auto result = scripts::run_admin_script("echo never", {{"A", "b"}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "no graphical sudo helper found (install policykit-1 or similar)");
  // The script file is written before a helper is looked for, so this shows that the early return
  // removes it too.
  EXPECT_TRUE(entries_of(tmp_.path()).empty());
}

TEST_F(ScriptRun, AdminScriptRefusesAnUnwritableTemporaryDirectory) {
  write_recording_helper(bin_.path(), "pkexec", records_.path());
  // The folder does not exist, so creating the script file fails and the call returns before any
  // helper is started.
  ScopedEnv tmp("TMPDIR", (tmp_ / "missing").string());
  auto result = scripts::run_admin_script("echo never", {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("write script: ", 0), 0u) << result.error();
  EXPECT_FALSE(fs::exists(testing::recording_path(records_.path(), "pkexec"))) << "nothing was run";
}

TEST_F(ScriptRun, AdminScriptWithARelativeTemporaryDirectoryStillRuns) {
  // pkexec starts the command in root's home, not in the program's folder,
  // and with an environment of its own.
  write_recording_helper(bin_.path(), "pkexec", records_.path(), "cd / && unset TMPDIR\n");
  const fs::path before = fs::current_path();
  fs::current_path(tmp_.path().parent_path());
  ScopedEnv tmp("TMPDIR", tmp_.path().filename().string());
  auto result = scripts::run_admin_script("echo ran\n", {});
  // Restored before the assertions, because a failing ASSERT leaves the function at once and would
  // strand later tests in this folder.
  fs::current_path(before);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->stdout_text, "ran\n") << result->stderr_text;
  EXPECT_TRUE(entries_of(tmp_.path()).empty());
}

TEST_F(ScriptRun, PrivateScriptFileIsNewAndOwnerOnly) {
  using scripts::AdminScriptFile;
  const fs::path target = tmp_ / "target";
  write_file(target, "original");
  const fs::path link = tmp_ / "tembrix-install-1.sh";
  // The name the script file wants is already taken by a link to another file. Creation has to
  // fail without writing through the link, and the clean-up must not delete a name it did not
  // make.
  fs::create_symlink(target, link);
  auto through_link = AdminScriptFile::create(link, "echo evil");
  ASSERT_FALSE(through_link);
  EXPECT_EQ(through_link.error().rfind("write script: ", 0), 0u) << through_link.error();
  EXPECT_EQ(read_file(target), "original");
  EXPECT_TRUE(fs::is_symlink(link)) << "a name it did not create stays";

  // A link to nothing is a case of its own: a plain creating open would follow it and bring the
  // missing file into being.
  const fs::path dangling = tmp_ / "tembrix-install-2.sh";
  fs::create_symlink(tmp_ / "nowhere", dangling);
  EXPECT_FALSE(AdminScriptFile::create(dangling, "echo evil"));
  EXPECT_FALSE(fs::exists(tmp_ / "nowhere"));

  // An ordinary file in the way is refused as well, and its content stays as it was.
  EXPECT_FALSE(AdminScriptFile::create(target, "echo evil"));
  EXPECT_EQ(read_file(target), "original");

  // This mask strips every permission bit from a new file, so owner_all below can come just from
  // setting the mode explicitly after creation.
  ScopedUmask umask(0777);
  const fs::path fresh = tmp_ / "tembrix-install-3.sh";
  {
    auto made = AdminScriptFile::create(fresh, "echo fine\n");
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made->path(), fresh);
    EXPECT_EQ(fs::status(fresh).permissions(), fs::perms::owner_all);
    EXPECT_EQ(read_file(fresh), "echo fine\n");
  }
  EXPECT_FALSE(fs::exists(fresh)) << "the file goes with its owner";
}

TEST_F(ScriptRun, PrivilegedRunnerPrefersPkexecAndJoinsCommands) {
  isolate_path();
  // The least preferred helper is the one on PATH at first, which shows that the search goes on
  // past the two missing names.
  write_recording_helper(bin_.path(), "kdesudo", records_.path());
  {
    // "exit 4" ends the joined line, so the third command prints nothing and the 4 comes back as
    // the status.
    auto result = scripts::run_privileged({"echo one", "exit 4", "echo three"});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->exit_code, 4);
    EXPECT_EQ(result->stdout_text, "one\n");
    const auto calls = recorded_calls(records_.path(), "kdesudo");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"bash", "-c", "echo one && exit 4 && echo three"}));
  }
  // Now both helpers are present, and the one added later has to win by its place in the list.
  write_recording_helper(bin_.path(), "pkexec", records_.path());
  {
    auto result = scripts::run_privileged({"echo only"});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->stdout_text, "only\n");
    EXPECT_EQ(recorded_calls(records_.path(), "pkexec").at(0), (std::vector<std::string>{"bash", "-c", "echo only"}));
    EXPECT_EQ(recorded_calls(records_.path(), "kdesudo").size(), 1u) << "kdesudo not used again";
  }
}

TEST_F(ScriptRun, PrivilegedRunnerReportsAHelperThatCannotStart) {
  isolate_path();
  // The file has the right name but cannot be executed. The error must be about starting pkexec,
  // not about a missing helper, so finding a name does not count as success.
  write_file(bin_ / "pkexec", "not a program");
  auto result = scripts::run_privileged({"true"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("spawn pkexec: ", 0), 0u) << result.error();
}

}  // namespace
}  // namespace tembrix::scripts
