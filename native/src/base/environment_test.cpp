/*
 * Checks the splitting of the search path and the lookup built on it, using files in temporary
 * directories. The lookup tests change process-wide state, PATH or the working directory, so they
 * cannot share a process with threads that depend on either.
 */
#include "base/environment.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/fixtures.h"

namespace tembrix::base {
namespace {

using std::filesystem::path;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// A value with n colons gives n + 1 elements, so even the empty string gives one.
TEST(SearchPath, SplitKeepsEmptyElements) {
  struct Row {
    std::string path;
    std::vector<std::string> elements;
  } rows[] = {
      {"", {""}},      {"/usr/bin", {"/usr/bin"}},      {"a::b", {"a", "", "b"}},
      {":", {"", ""}}, {"/usr/bin:", {"/usr/bin", ""}},
  };
  for (const auto& row : rows) EXPECT_EQ(base::split_search_path(row.path), row.elements) << row.path;
}

TEST(FindOnPath, FirstExistingCandidateWins) {
  TempDir dir;
  // "a" lacks the tool while "b" and "c" both hold it, so the expected result shows skipping as
  // well as order.
  write_file(dir / "a/other", "");
  write_file(dir / "b/tool", "");  // not executable: the bit is not tested
  write_file(dir / "c/tool", "");
  const std::string a = (dir / "a").string(), b = (dir / "b").string(), c = (dir / "c").string();
  {
    ScopedEnv p("PATH", a + ":" + b + ":" + c);
    EXPECT_EQ(base::find_on_path("tool"), dir / "b/tool");
    EXPECT_EQ(base::find_on_path("missing"), std::nullopt);
  }
  {
    ScopedEnv p("PATH", std::nullopt);
    EXPECT_EQ(base::find_on_path("tool"), std::nullopt);
  }
}

TEST(FindOnPath, EmptyElementMeansWorkingDirectory) {
  TempDir dir;
  write_file(dir / "tool", "");
  const path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(base::find_in_search_path("/nonexistent:", "tool"), path("tool"));
  EXPECT_EQ(base::find_in_search_path("", "tool"), path("tool"));
  // The tool is in the working directory, yet without an empty element it is not looked for there.
  EXPECT_EQ(base::find_in_search_path("/nonexistent", "tool"), std::nullopt);
  std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace tembrix::base
