/*
 * Checks pid parsing, the JSON form of a status, and the file and process probes, by laying out
 * daemon files under a temporary HOME and calling the public functions. StatusHome sets HOME
 * before the test body runs, and the functions look everything up anew on each call, so a test can
 * rewrite files between calls. Living pids come from real children such as sleep and node, which
 * the probes find with the real kill, pgrep and ps. Tests that need node on PATH, or no
 * system-wide daemon, skip or stop early when that does not hold.
 */
#include "daemon_link/daemon_status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "base/environment.h"
#include "base/process.h"
#include "daemon_link/locations.h"
#include "daemon_link/test_support.h"
#include "testing/fixtures.h"

namespace tembrix::daemon_link {
namespace {

using daemon_link::ChildProcess;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// 4294967295 is the largest number accepted and 4294967296 is refused. The long row of nines is
// given up as soon as the running value passes 32 bits, before the 64-bit sum could wrap. Only one
// plus is taken off, so "++5" fails, and a space inside the text is not trimmed. Zero parses; it
// is refused later, when the pid is probed.
TEST(ParsePid, DecimalUnsigned32AfterTrimming) {
  struct Row {
    std::string text;
    std::optional<std::uint32_t> pid;
  } rows[] = {
      {"1234", 1234},
      {"   42\n", 42},
      {"\t+7 \r\n", 7},
      {"0", 0},
      {"007", 7},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"12ab", std::nullopt},
      {"-5", std::nullopt},
      {"+", std::nullopt},
      {"++5", std::nullopt},
      {"", std::nullopt},
      {" \n", std::nullopt},
      {"1 2", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(daemon_link::parse_pid(row.text), row.pid) << '"' << row.text << '"';
}

// Absent fields are written as null rather than left out, so the four keys are there in both
// cases.
TEST(DaemonStatusJson, KeysInFixedOrder) {
  EXPECT_EQ(daemon_link::DaemonStatus{}.to_json().dump(),
            R"({"alive":false,"pid":null,"connect_url":null,"version_hash":null})");
  daemon_link::DaemonStatus running{.alive = true, .pid = 12, .connect_url = "https://x/api/connect/A"};
  EXPECT_EQ(running.to_json().dump(),
            R"({"alive":true,"pid":12,"connect_url":"https://x/api/connect/A","version_hash":null})");
}

// A pid that surely names no process: a child that has been reaped.
pid_t dead_pid() {
  ChildProcess child({"true"});
  child.wait();
  // A negative number in a pid file would not parse, so the file would count as missing and the
  // search would go on to the other directory. Zero parses but is never alive, so the file still
  // counts as stale.
  return child.pid() < 0 ? 0 : child.pid();
}

class StatusHome : public ::testing::Test {
 protected:
  // The pid and connect URL lookups try data() before config(), and the tests below depend on that
  // order.
  std::filesystem::path data() const { return home.path() / ".tembrix"; }
  std::filesystem::path config() const { return home.path() / ".config/tembrix"; }
  std::string script() const { return (data() / "daemon.js").string(); }

  // Built before home_env, whose initializer needs its path.
  TempDir home{"tembrix-status-"};
  ScopedEnv home_env{"HOME", home.path().string()};
};

TEST_F(StatusHome, NothingThereIsNotAlive) {
  EXPECT_EQ(daemon_link::daemon_status().to_json().dump(),
            R"({"alive":false,"pid":null,"connect_url":null,"version_hash":null})");
}

TEST_F(StatusHome, LivePidFileProvesAlive) {
  ChildProcess sleeper({"sleep", "30"});
  // The child is sleep, not node. The command-name test belongs to the process match alone, so a
  // pid file is believed for any living process.
  write_file(data() / "daemon.pid", "   " + std::to_string(sleeper.pid()) + "\n");
  auto status = daemon_link::daemon_status();
  EXPECT_TRUE(status.alive);
  EXPECT_EQ(status.pid, static_cast<std::uint32_t>(sleeper.pid()));
}

TEST_F(StatusHome, UnusablePidFileCountsAsMissing) {
  ChildProcess sleeper({"sleep", "30"});
  const std::string live = std::to_string(sleeper.pid());
  write_file(config() / "daemon.pid", live);
  // The last text is not UTF-8 and fails in read_text_file; the others fail in parse_pid. Either
  // way the search moves on to config(), unlike with a pid that parses but is dead.
  for (const std::string bad : {"12ab", "-5", "+", "", "\xff"}) {
    write_file(data() / "daemon.pid", bad);
    auto status = daemon_link::daemon_status();
    EXPECT_TRUE(status.alive) << bad;
    EXPECT_EQ(status.pid, static_cast<std::uint32_t>(sleeper.pid())) << bad;
  }
}

TEST_F(StatusHome, FifoInPlaceOfAFileDoesNotBlock) {
  std::filesystem::create_directories(data());
  std::filesystem::create_directories(config());
  // Neither FIFO has a writer, so a non-blocking open succeeds and the first read returns 0, which
  // makes the text empty. That is no pid, and as connect info it fails in the parser, so the error
  // below begins with "parse" and not "read".
  ASSERT_EQ(::mkfifo((data() / "daemon.pid").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((config() / "connect_info.json").c_str(), 0600), 0);
  EXPECT_FALSE(daemon_link::daemon_status().alive);
  auto info = daemon_link::read_connect_info();
  ASSERT_FALSE(info);
  EXPECT_TRUE(info.error().starts_with("parse connect_info: ")) << info.error();
}

TEST_F(StatusHome, EndlessFileInPlaceOfADaemonFileIsRefused) {
  // These reads run on the UI thread: a file that never ends (a device, a FIFO
  // someone keeps writing to) would hold it and fill memory for good.
  std::filesystem::create_directories(data());
  std::filesystem::create_directories(config());
  ChildProcess sleeper({"sleep", "30"});
  write_file(config() / "daemon.pid", std::to_string(sleeper.pid()));
  // Reading /dev/zero never reaches an end, so only the size bound stops it: 256 chunks of 4096
  // bytes fill the 1 MiB exactly and the next one is refused with EFBIG.
  std::filesystem::create_symlink("/dev/zero", data() / "daemon.pid");
  std::filesystem::create_symlink("/dev/zero", config() / "connect_info.json");
  auto status = daemon_link::daemon_status();
  EXPECT_EQ(status.pid, static_cast<std::uint32_t>(sleeper.pid())) << "the endless file counts as missing";
  EXPECT_FALSE(status.connect_url);
  EXPECT_EQ(daemon_link::read_connect_info(), std::unexpected("read connect_info: File too large"));
}

TEST_F(StatusHome, StalePidFileSendsToProcessMatchNotToTheOtherFile) {
  // A pid that parses but is dead ends the pid file search. The process match then finds nothing
  // running daemon.js under this home. Had the search gone on to config(), it would have returned
  // the pid of this test.
  write_file(data() / "daemon.pid", std::to_string(dead_pid()));
  write_file(config() / "daemon.pid", std::to_string(getpid()));  // alive, but never consulted
  auto status = daemon_link::daemon_status();
  EXPECT_FALSE(status.alive);
  EXPECT_EQ(status.pid, std::nullopt);
}

TEST_F(StatusHome, PidsThatKillWouldReadAsGroupsAreNotAlive) {
  // "kill -0 0" would test our own process group, 4294967295 would wrap to -1.
  for (const std::string pid : {"0", "4294967295", "2147483648"}) {
    write_file(data() / "daemon.pid", pid);
    EXPECT_FALSE(daemon_link::daemon_status().alive) << pid;
  }
}

TEST_F(StatusHome, NodeRunningTheDaemonScriptIsFoundWithoutPidFile) {
  if (!base::find_on_path("node")) GTEST_SKIP() << "node is not on PATH";
  // The timer only keeps node from exiting. Its delay of 1 << 30 milliseconds is about 12 days and
  // stays below the signed 32-bit limit, past which node would use 1 millisecond instead.
  write_file(data() / "daemon.js", "setInterval(() => {}, 1 << 30);\n");
  ChildProcess node({"node", script()});
  auto status = daemon_link::daemon_status();
  EXPECT_TRUE(status.alive);
  EXPECT_EQ(status.pid, static_cast<std::uint32_t>(node.pid()));
}

TEST_F(StatusHome, HomeWithPatternCharactersIsMatchedLiterally) {
  // pgrep reads its pattern as an extended regular expression: unescaped,
  // "c++" would not match itself and "(" or "[" would not even compile.
  if (!base::find_on_path("node")) GTEST_SKIP() << "node is not on PATH";
  // The last name holds eight of the escaped characters at once. Its closing brace is not escaped
  // and still matches, since it stands for itself once the opening one is literal. Each pass has a
  // path of its own, so a match cannot come from the node of another pass.
  for (const std::string name : {"c++ dev", "a(b", "x[1", "{1}.*$|?^\\"}) {
    const std::filesystem::path odd_home = home.path() / name;
    ScopedEnv odd_home_env("HOME", odd_home.string());
    const std::string odd_script = (odd_home / ".tembrix/daemon.js").string();
    write_file(odd_script, "setInterval(() => {}, 1 << 30);\n");
    ChildProcess node({"node", odd_script});
    auto status = daemon_link::daemon_status();
    EXPECT_TRUE(status.alive) << name;
    EXPECT_EQ(status.pid, static_cast<std::uint32_t>(node.pid())) << name;
  }
}

TEST_F(StatusHome, ProcessNamedOtherThanNodeDoesNotCount) {
  write_file(data() / "daemon.js", "");
  // The trailing ":" keeps the shell from exec'ing sleep, so the shell itself,
  // with the script path in its command line, stays alive.
  ChildProcess shell({"sh", "-c", "sleep 30; :", script()});
  auto pgrep = base::run_and_wait({.argv = {"pgrep", "-f", script()}, .out = base::Stdio::pipe});
  ASSERT_TRUE(pgrep && pgrep->out.find(std::to_string(shell.pid())) != std::string::npos)
      << "pgrep should see the shell, or this test proves nothing";
  // The match is found and then dropped, because ps names the process as the shell and not as
  // node.
  EXPECT_FALSE(daemon_link::daemon_status().alive);
}

// The watcher asks only for the pid; it must be the one daemon_status gives,
// by either way of finding it, and nothing when daemon_status has none.
TEST_F(StatusHome, RunningDaemonPidIsTheStatusPid) {
  ChildProcess sleeper({"sleep", "30"});
  write_file(data() / "connect_info.json", R"({"url":"https://x/api/connect/OLD"})");
  // The lambdas only describe the files; the loop below runs each one after clearing what the last
  // one wrote. In the stale case both functions must give nothing, although the second file names
  // a living process.
  const std::vector<std::pair<std::string, std::function<void()>>> situations = {
      {"nothing", [] {}},
      {"live pid file", [&] { write_file(data() / "daemon.pid", std::to_string(sleeper.pid())); }},
      {"stale pid file, live one in the config directory",
       [&] {
         write_file(data() / "daemon.pid", std::to_string(dead_pid()));
         write_file(config() / "daemon.pid", std::to_string(sleeper.pid()));
       }},
  };
  // Removing a file that is not there is no error, so this works after a situation that wrote one
  // pid file or none.
  const auto remove_pid_files = [&] {
    std::filesystem::remove(data() / "daemon.pid");
    std::filesystem::remove(config() / "daemon.pid");
  };
  for (const auto& [name, arrange] : situations) {
    remove_pid_files();
    arrange();
    EXPECT_EQ(daemon_link::running_daemon_pid(), daemon_link::daemon_status().pid) << name;
  }
  // A plain return keeps the result of the situations checked above, where GTEST_SKIP would report
  // the whole test as skipped.
  if (!base::find_on_path("node")) return;
  remove_pid_files();
  write_file(data() / "daemon.js", "setInterval(() => {}, 1 << 30);\n");
  ChildProcess node({"node", script()});
  // Compared with the child's own pid, since two empty results would also pass the comparison in
  // the loop.
  EXPECT_EQ(daemon_link::running_daemon_pid(), static_cast<std::uint32_t>(node.pid())) << "process match";
}

TEST_F(StatusHome, ConnectUrlIsReadWhetherOrNotAlive) {
  write_file(data() / "connect_info.json", R"({"url":"https://x/api/connect/OLD","code":"OLD"})");
  auto status = daemon_link::daemon_status();
  EXPECT_FALSE(status.alive);
  EXPECT_EQ(status.pid, std::nullopt);
  EXPECT_EQ(status.connect_url, "https://x/api/connect/OLD");
}

TEST_F(StatusHome, ConnectUrlFallsBackToConfigDirectory) {
  write_file(config() / "connect_info.json", R"({"url":"https://x/from-config"})");
  // Each text fails at another step of connect_url_in: no url, a url that is not a string, no
  // JSON, no object, and text after a complete document. The first file with a usable url wins,
  // not the first file that exists.
  for (const std::string data_text : {R"({"code":"A"})", R"({"url":5})", "not json", "[]", R"({"url":"a"} x)"}) {
    write_file(data() / "connect_info.json", data_text);
    EXPECT_EQ(daemon_link::read_disk_connect_url(), "https://x/from-config") << data_text;
  }
  // The data() file is still there with the last bad text, so now neither directory offers a url.
  std::filesystem::remove(config() / "connect_info.json");
  EXPECT_EQ(daemon_link::read_disk_connect_url(), std::nullopt);
}

TEST_F(StatusHome, InstalledTraces) {
  if (base::path_exists("/var/tembrix/daemon.js")) GTEST_SKIP() << "a system-wide daemon is installed here";
  EXPECT_FALSE(daemon_link::is_installed_check());
  write_file(data() / "connect_info.json", "{}");  // does not count
  EXPECT_FALSE(daemon_link::is_installed_check());
  // An empty object is enough, because the check asks only whether the file exists and never reads
  // it.
  write_file(config() / "connect_info.json", "{}");
  EXPECT_TRUE(daemon_link::is_installed_check());
  std::filesystem::remove(config() / "connect_info.json");
  write_file(data() / "daemon.js", "");
  EXPECT_TRUE(daemon_link::is_installed_check());
}

TEST_F(StatusHome, ReadConnectInfoPassesTheConfigDocumentThrough) {
  write_file(data() / "connect_info.json", R"({"url":"data-dir is not consulted"})");
  auto missing = daemon_link::read_connect_info();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "read connect_info: No such file or directory");

  // An array is handed through like an object. Only connect_url_in asks for an object with a url.
  write_file(config() / "connect_info.json", " [1, \"two\"]\n");
  EXPECT_EQ(daemon_link::read_connect_info(), nlohmann::json::parse(R"([1,"two"])"));
  write_file(config() / "connect_info.json", R"({"url":"u","extra":{"z":1}})");
  EXPECT_EQ(daemon_link::read_connect_info(), nlohmann::json::parse(R"({"url":"u","extra":{"z":1}})"));
  // A document that is just null is a successful answer holding a null value, distinct from an
  // error.
  write_file(config() / "connect_info.json", "null");
  EXPECT_EQ(daemon_link::read_connect_info(), nlohmann::json(nullptr));
}

TEST_F(StatusHome, ReadConnectInfoReportsParseErrorsWithPosition) {
  for (const std::string text : {"", "{\"url\": ", "{} {}"}) {
    write_file(config() / "connect_info.json", text);
    auto info = daemon_link::read_connect_info();
    ASSERT_FALSE(info) << text;
    EXPECT_TRUE(info.error().starts_with("parse connect_info: ")) << info.error();
    EXPECT_NE(info.error().find("line 1, column"), std::string::npos) << info.error();
  }
}

TEST_F(StatusHome, DeeplyNestedConnectInfoIsRefused) {
  // The page's answer is written out level by level; this many levels would
  // overflow the UI thread's stack.
  const int depth = 200'000;
  // The brackets balance, and 400,000 bytes stay below the 1 MiB bound, so the file is read whole.
  // The refusal therefore comes from the parser, with a position, and not as "File too large".
  write_file(config() / "connect_info.json", std::string(depth, '[') + std::string(depth, ']'));
  auto info = daemon_link::read_connect_info();
  ASSERT_FALSE(info);
  EXPECT_TRUE(info.error().starts_with("parse connect_info: parse error at line 1, column ")) << info.error();
  // The same refusal reaches daemon_status through connect_url_in, where it just means that no URL
  // was found.
  EXPECT_FALSE(daemon_link::daemon_status().connect_url);
}

}  // namespace
}  // namespace tembrix::daemon_link
