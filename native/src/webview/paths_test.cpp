/*
 * Checks the path operations against tables of expected text, and the directory lookup in two
 * ways. directory_for() gets a DirectorySource written by hand, so the machine's own settings play
 * no part. desktop_directories() is run with real environment variables, in child processes that
 * report through their exit status.
 */
#include "webview/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace tembrix::webview {
namespace {

using namespace webview;

// Runs each path through four functions. The directory and base names are expected from the text
// as written, which is why "a/.." normalizes to "." yet has the base name "..".
TEST(PathText, Operations) {
  const struct {
    const char* path;
    const char* normalized;
    const char* dirname;
    const char* basename;
    const char* extname;
  } rows[] = {
      {"", ".", ".", "", ""},
      {"/", "/", "/", "/", ""},
      {"//a//b/", "/a/b/", "/a", "b", ""},
      {"a/./b/../c.txt", "a/c.txt", "a/./b/..", "c.txt", ".txt"},
      {"../../x", "../../x", "../..", "x", ""},
      {"/../x", "/x", "/..", "x", ""},
      {"a/..", ".", "a", "..", ""},
      {"a/../", "./", "a", "..", ""},
      {".bashrc", ".bashrc", ".", ".bashrc", ""},
      {"archive.tar.gz", "archive.tar.gz", ".", "archive.tar.gz", ".gz"},
      {"name.", "name.", ".", "name.", "."},
      {"/home/é/ドキュメント/写真.jpeg", "/home/é/ドキュメント/写真.jpeg", "/home/é/ドキュメント", "写真.jpeg",
       ".jpeg"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(normalize_path(row.path), row.normalized) << row.path;
    EXPECT_EQ(dirname_of(row.path), row.dirname) << row.path;
    EXPECT_EQ(basename_of(row.path), row.basename) << row.path;
    EXPECT_EQ(extname_of(row.path), row.extname) << row.path;
  }
  EXPECT_EQ(basename_of("/a/report.pdf", ".pdf"), "report");
  EXPECT_EQ(basename_of("/a/.pdf", ".pdf"), ".pdf");
  EXPECT_TRUE(is_absolute_path("/x"));
  EXPECT_FALSE(is_absolute_path("x/y"));
  EXPECT_FALSE(is_absolute_path(""));
}

// Joining treats a later "/b" as a plain part, while resolving starts anew from "/z". The last
// check climbs four levels from a directory one deep and stops at the root.
TEST(PathText, JoinAndResolve) {
  EXPECT_EQ(join_paths({}), ".");
  EXPECT_EQ(join_paths({"/a", "", "b/", "../c"}), "/a/c");
  EXPECT_EQ(join_paths({"a", "/b"}), "a/b");
  EXPECT_EQ(resolve_paths({}, "/work"), "/work");
  EXPECT_EQ(resolve_paths({"a", "b/"}, "/work"), "/work/a/b");
  EXPECT_EQ(resolve_paths({"/x", "y", "/z", "w/.."}, "/work"), "/z");
  EXPECT_EQ(resolve_paths({"../../../.."}, "/work"), "/");
}

TEST(PathDirectories, ByKind) {
  // documents, desktop and pictures are left empty, so asking for pictures takes the error path.
  DirectorySource source{.home = "/h",
                         .data = "/h/.local/share",
                         .config = "/h/.config",
                         .cache = "/h/.cache",
                         .state = "/h/.local/state",
                         .temp = "/tmp",
                         .downloads = "/h/Downloads"};
  const struct {
    const char* name;
    const char* want;
  } rows[] = {
      {"home", "/h"},
      {"data", "/h/.local/share"},
      {"appData", "/h/.local/share/com.example.app"},
      {"appConfig", "/h/.config/com.example.app"},
      {"appCache", "/h/.cache/com.example.app"},
      {"log", "/h/.local/state"},
      {"appLog", "/h/.local/state/com.example.app"},
      {"temp", "/tmp"},
      {"downloads", "/h/Downloads"},
      {"pictures", "! path: no pictures directory on this desktop"},
  };
  for (const auto& row : rows) {
    auto kind = directory_kind_named(row.name);
    ASSERT_TRUE(kind) << row.name;
    auto got = directory_for(*kind, source, "com.example.app");
    // Errors get a "! " prefix so that one column can hold both outcomes and an error text cannot
    // pass for a path.
    EXPECT_EQ(got ? *got : "! " + got.error(), row.want) << row.name;
  }
  EXPECT_FALSE(directory_kind_named("Home"));
  EXPECT_FALSE(directory_kind_named("../etc"));
}

// A null variable is unset in the child, which differs from an empty one: the last row sets HOME
// to "". Directories left out of want are empty strings, and those that are compared must then be
// found empty.
struct EnvironmentRow {
  const char* home;
  const char* config_home;
  const char* data_home;
  const char* tmpdir;
  DirectorySource want;
};

// In the child: sets the variables, asks GLib's answers and reports each
// directory that differs; the exit status is the number of differences.
[[noreturn]] void exit_with_directory_differences(const EnvironmentRow& row) {
  const auto set = [](const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  };
  set("HOME", row.home);
  set("XDG_CONFIG_HOME", row.config_home);
  set("XDG_DATA_HOME", row.data_home);
  set("TMPDIR", row.tmpdir);
  // Cleared so that the tester's own settings cannot reach the cache and state results, which the
  // rows expect under home.
  for (const char* name : {"XDG_CACHE_HOME", "XDG_STATE_HOME"}) unsetenv(name);
  const DirectorySource got = desktop_directories();
  const DirectorySource& want = row.want;
  const std::pair<std::string, std::string> fields[] = {
      {got.home, want.home},   {got.data, want.data}, {got.config, want.config},   {got.cache, want.cache},
      {got.state, want.state}, {got.temp, want.temp}, {got.desktop, want.desktop},
  };
  int wrong = 0;
  for (const auto& [found, expected] : fields) {
    if (found == expected) continue;
    std::cerr << "got \"" << found << "\", want \"" << expected << "\"\n";
    ++wrong;
  }
  std::exit(wrong);
}

// GLib hands on HOME and the XDG directory variables as they are, relative
// ones too; a page must never get a place that moves with the working
// directory. GLib reads them once, so each row runs in a fresh process.
TEST(PathDirectoriesDeathTest, RelativeVariablesAreIgnored) {
  // This style runs the test binary again for each child instead of only forking, so nothing GLib
  // read in the parent carries over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const EnvironmentRow rows[] = {
      {"/h",
       "relative-config",
       "reldata",
       "reltmp",
       {.home = "/h",
        .data = "/h/.local/share",
        .config = "/h/.config",
        .cache = "/h/.cache",
        .state = "/h/.local/state",
        .temp = "/tmp",
        .desktop = "/h/Desktop"}},
      {"/h",
       "/c",
       nullptr,
       nullptr,
       {.home = "/h",
        .data = "/h/.local/share",
        .config = "/c",
        .cache = "/h/.cache",
        .state = "/h/.local/state",
        .temp = "/tmp",
        .desktop = "/h/Desktop"}},
      {"relative-home", nullptr, nullptr, nullptr, {.temp = "/tmp"}},
      {"", nullptr, "/d", nullptr, {.data = "/d", .temp = "/tmp"}},
  };
  // The empty pattern accepts whatever the child printed; the status alone decides. In the last
  // two rows home is unusable, so just the places that do not need it remain: "/tmp", and "/d"
  // where it is given.
  for (const auto& row : rows)
    EXPECT_EXIT(exit_with_directory_differences(row), ::testing::ExitedWithCode(0), "") << "HOME=" << row.home;
}

}  // namespace
}  // namespace tembrix::webview
