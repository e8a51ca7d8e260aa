/*
 * Checks how home, file locations, base URL and node directories follow from the environment and
 * the disk. The lookups read their variables when called, so a test sets HOME or PATH through
 * ScopedEnv first and calls afterwards. Runtime searches run on a temporary home with empty node
 * files. Bytes that are not UTF-8 tell functions that keep raw bytes from those that read text.
 */
#include "daemon_link/locations.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "config/app_config.h"
#include "testing/fixtures.h"

namespace tembrix::daemon_link {
namespace {

using std::filesystem::path;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// An empty value counts as missing on both sides, so two empty strings give no home. A relative
// HOME is returned as it stands, not made absolute.
TEST(HomeDir, HomeVariableFirstThenPasswordEntry) {
  struct Row {
    const char* home;
    std::optional<std::string> passwd;
    std::optional<path> expected;
  } rows[] = {
      {"/h", "/p", path("/h")},    {"", "/p", path("/p")},
      {nullptr, "/p", path("/p")}, {nullptr, std::nullopt, std::nullopt},
      {"", "", std::nullopt},      {"relative/home", std::nullopt, path("relative/home")},
  };
  for (const auto& row : rows)
    EXPECT_EQ(daemon_link::choose_home_dir(row.home, row.passwd), row.expected) << (row.home ? row.home : "unset");
}

TEST(HomeDir, EmptyHomeFallsBackToPasswordDatabase) {
  // getpwuid returns shared storage that a later getpwuid may overwrite; home_dir uses getpwuid_r
  // with its own buffer, so this entry stays valid for the comparisons.
  const passwd* entry = getpwuid(getuid());
  if (!entry || !entry->pw_dir || !*entry->pw_dir) GTEST_SKIP() << "no password entry for this user";
  ScopedEnv home("HOME", "");
  EXPECT_EQ(daemon_link::home_dir(), path(entry->pw_dir));
  EXPECT_EQ(daemon_link::data_dir(), path(entry->pw_dir) / ".tembrix");
}

TEST(HomeDir, RawBytesAreKeptButTraceAndFlagUseTextHome) {
  // The byte 0xff never occurs in UTF-8, so this HOME has bytes but no text form.
  ScopedEnv home("HOME", "/tmp/h\xff");
  EXPECT_EQ(daemon_link::data_dir()->native(), "/tmp/h\xff/.tembrix");
  EXPECT_EQ(daemon_link::config_dir()->native(), "/tmp/h\xff/.config/tembrix");
  EXPECT_EQ(daemon_link::launcher_program_path()->native(), "/tmp/h\xff/.local/bin/tembrix");
  // A HOME that is not UTF-8 counts as empty for the two text-built paths.
  EXPECT_EQ(daemon_link::setup_trace_path(), path("/.tembrix/.setup-trace.log"));
  EXPECT_EQ(daemon_link::pause_flag_path(), path("/.tembrix/paused.flag"));
}

TEST(Locations, CandidatesFollowHomeAndKeepTheirOrder) {
  ScopedEnv home("HOME", "/home/u");
  EXPECT_EQ(daemon_link::pid_file_candidates(),
            (std::vector<path>{"/home/u/.tembrix/daemon.pid", "/home/u/.config/tembrix/daemon.pid"}));
  // The system socket comes first, while for the daemon program the copy in home goes before the
  // system one.
  EXPECT_EQ(daemon_link::control_socket_candidates(),
            (std::vector<path>{"/var/tembrix/control.sock", "/home/u/.tembrix/control.sock",
                               "/home/u/.config/tembrix/control.sock"}));
  EXPECT_EQ(daemon_link::daemon_program_candidates(),
            (std::vector<path>{"/home/u/.tembrix/daemon.js", "/var/tembrix/daemon.js"}));
  EXPECT_EQ(daemon_link::launcher_log_path(), path("/home/u/.tembrix/.boot-daemon.log"));
  EXPECT_EQ(daemon_link::daemon_log_path(), path("/home/u/.tembrix/daemon.log"));
  EXPECT_EQ(daemon_link::setup_trace_path(), path("/home/u/.tembrix/.setup-trace.log"));
  EXPECT_EQ(daemon_link::pause_flag_path(), path("/home/u/.tembrix/paused.flag"));
}

// Set but empty still overrides and gives an empty URL; the built-in origin serves only for unset
// or non-UTF-8 values. Spaces and a trailing slash survive.
TEST(BaseUrl, OverrideIsTakenVerbatim) {
  struct Row {
    std::optional<std::string> value;
    std::string expected;
  } rows[] = {
      {std::nullopt, config::built_in_origin()},
      {"", ""},
      {"https://staging.example/", "https://staging.example/"},
      {" http://x ", " http://x "},
      {"https://bad\xff", config::built_in_origin()},
  };
  for (const auto& row : rows) {
    ScopedEnv base("TEMBRIX_BASE_URL", row.value);
    EXPECT_EQ(daemon_link::base_url(), row.expected) << row.value.value_or("unset");
  }
}

// Builds nvm version directories in a fresh temporary home. HOME itself is not set here, since
// nvm_node_bin takes the home as an argument.
class NvmHome : public ::testing::Test {
 protected:
  void add_version(const std::string& name, bool with_node = true) {
    const path dir = versions() / name;
    std::filesystem::create_directories(dir / "bin");
    // An empty file is enough: the search asks whether node exists and does not run it.
    if (with_node) write_file(dir / "bin/node", "");
  }
  path versions() const { return home.path() / ".nvm/versions/node"; }
  path bin_of(const std::string& name) const { return versions() / name / "bin"; }

  TempDir home;
};

TEST_F(NvmHome, NewestIsLastInByteOrder) {
  add_version("v18.20.4");
  add_version("v20.11.0");
  EXPECT_EQ(daemon_link::nvm_node_bin(home.path()), bin_of("v20.11.0"));
  add_version("v9.11.2");  // "9" sorts after "2": byte order, not version order
  EXPECT_EQ(daemon_link::nvm_node_bin(home.path()), bin_of("v9.11.2"));
}

// Both v22.0.0 and v99.0.0 sort after v18.20.4, so either would win if it were let in. The link
// leads to a directory that has bin/node, so only the symlink check keeps it out.
TEST_F(NvmHome, IgnoresVersionsWithoutRuntimeAndSymlinks) {
  add_version("v18.20.4");
  add_version("v22.0.0", false);
  std::filesystem::create_directory_symlink(versions() / "v18.20.4", versions() / "v99.0.0");
  EXPECT_EQ(daemon_link::nvm_node_bin(home.path()), bin_of("v18.20.4"));
}

// Opening the missing versions directory sets the error code, which gives std::nullopt instead of
// an exception.
TEST_F(NvmHome, AbsentWithoutListing) { EXPECT_EQ(daemon_link::nvm_node_bin(home.path()), std::nullopt); }

TEST_F(NvmHome, UserPrefixSkipsPathElementsAndAddsHomeRuntimes) {
  add_version("v20.11.0");
  write_file(home / ".volta/bin/node", "");
  write_file(home / ".local/bin/node", "");
  std::filesystem::create_directories(home / "n/bin");  // no runtime inside
  ScopedEnv h("HOME", home.path().string());
  const std::string volta = (home / ".volta/bin").string(), local = (home / ".local/bin").string();
  const std::string nvm = bin_of("v20.11.0").string();
  // The fixed directories are compared with PATH elements as exact text, so /usr/local/bin/ does
  // not match and /usr/local/bin is added. One bad byte makes the whole PATH read as empty, so
  // both fixed directories are added though one is in it.
  struct Row {
    std::optional<std::string> path;
    std::vector<std::string> prefix;
  } rows[] = {
      {"/usr/local/bin:/usr/bin", {"/opt/homebrew/bin", nvm, volta, local}},
      {"/usr/local/bin/:/usr/bin", {"/usr/local/bin", "/opt/homebrew/bin", nvm, volta, local}},
      {"/opt/homebrew/bin:/usr/local/bin", {nvm, volta, local}},
      {std::nullopt, {"/usr/local/bin", "/opt/homebrew/bin", nvm, volta, local}},
      {"/usr/local/bin:\xff", {"/usr/local/bin", "/opt/homebrew/bin", nvm, volta, local}},
  };
  for (const auto& row : rows) {
    ScopedEnv p("PATH", row.path);
    EXPECT_EQ(daemon_link::node_path_prefix(), row.prefix) << row.path.value_or("unset");
  }
  // The administrator list always names both fixed directories and only nvm.
  EXPECT_EQ(daemon_link::admin_node_path_list(),
            (std::vector<std::string>{"/usr/local/bin", "/opt/homebrew/bin", nvm}));
}

TEST(NodePathPrefix, NamesRuntimesInAHomeThatIsNotTextByTheirBytes) {
  // A child's PATH is bytes: display text would name directories that do
  // not exist, and the install script would find no node.
  TempDir base;
  // A 0xe9 at the end of the name starts a UTF-8 sequence that is never completed, so this path
  // has no text form.
  const path home = base.path() / "caf\xe9";
  write_file(home / ".nvm/versions/node/v20.11.0/bin/node", "");
  write_file(home / ".local/bin/node", "");
  ScopedEnv h("HOME", home.string());
  ScopedEnv p("PATH", "/usr/local/bin:/opt/homebrew/bin");
  EXPECT_EQ(
      daemon_link::node_path_prefix(),
      (std::vector<std::string>{(home / ".nvm/versions/node/v20.11.0/bin").string(), (home / ".local/bin").string()}));
}

TEST(ChildSearchPath, PrefixGoesInFrontOfTheProgramsPath) {
  EXPECT_EQ(daemon_link::prefixed_search_path({}, "/usr/bin"), std::nullopt);
  EXPECT_EQ(daemon_link::prefixed_search_path({"/a", "/b"}, "/usr/bin"), "/a:/b:/usr/bin");
  EXPECT_EQ(daemon_link::prefixed_search_path({"/a"}, ""), "/a:");

  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  ScopedEnv p("PATH", std::nullopt);
  // The empty home adds no runtime, so only the two fixed directories stand ahead of the unset
  // PATH, which reads as empty.
  EXPECT_EQ(daemon_link::child_search_path(), "/usr/local/bin:/opt/homebrew/bin:");
}

TEST(ChildSearchPath, KeepsAProgramsPathThatIsNotText) {
  // One element that is not UTF-8 must not cost the child every other one.
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  ScopedEnv p("PATH", "/usr/bin:/opt/caf\xe9/bin");
  // Two readings of one PATH meet here: as text it is empty, so both fixed directories are added,
  // while its raw bytes follow unchanged.
  EXPECT_EQ(daemon_link::child_search_path(), "/usr/local/bin:/opt/homebrew/bin:/usr/bin:/opt/caf\xe9/bin");
}

}  // namespace
}  // namespace tembrix::daemon_link
