#include "webview/paths.h"

#include <gtest/gtest.h>

namespace tembrix::webview {
namespace {

using namespace webview;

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
    EXPECT_EQ(got ? *got : "! " + got.error(), row.want) << row.name;
  }
  EXPECT_FALSE(directory_kind_named("Home"));
  EXPECT_FALSE(directory_kind_named("../etc"));
}

}  // namespace
}  // namespace tembrix::webview
