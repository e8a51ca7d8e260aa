/*
 * Table-driven checks of extension_glob and starting_place, the two helpers that set up a file
 * dialog's filters and its opening folder. Neither test needs a display.
 */
#include "webview/dialog_options.h"

#include <gtest/gtest.h>

namespace tembrix::webview {
namespace {

using namespace webview;

TEST(DialogOptions, ExtensionGlobsMatchAnyCase) {
  // In the wanted column "!" stands for a refusal. A lone "*" passes through, but a wildcard
  // inside a longer extension does not.
  const struct {
    const char* extension;
    const char* want;
  } rows[] = {
      {"png", "*.[pP][nN][gG]"},
      {"tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
      {"mp4", "*.[mM][pP]4"},
      {"c++", "*.[cC]++"},
      {"*", "*"},
      {"", "!"},
      {"*.png", "!"},
      {"p?g", "!"},
      {"[x]", "!"},
      {"a/b", "!"},
      {"ünï", "!"},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "!"},
  };
  for (const auto& row : rows) {
    auto glob = extension_glob(row.extension);
    EXPECT_EQ(glob ? *glob : "!", row.want) << row.extension;
  }
}

TEST(DialogOptions, StartingPlaces) {
  const struct {
    const char* path;
    // is_folder is handed in, so no row depends on the disk. A trailing slash alone also makes a
    // folder, as "/home/u/out/" shows, and only save rows yield a name.
    bool save, is_folder;
    const char* folder;
    const char* name;
  } rows[] = {
      {"", false, false, "", ""},
      {"/home/u/", false, true, "/home/u/", ""},
      {"/home/u", false, true, "/home/u", ""},
      {"/home/u/notes.txt", false, false, "/home/u", ""},
      {"/home/u/report.pdf", true, false, "/home/u", "report.pdf"},
      {"report.pdf", true, false, "", "report.pdf"},
      {"/home/u/out/", true, false, "/home/u/out/", ""},
      {"/home/u/out", true, true, "/home/u/out", ""},
  };
  for (const auto& row : rows) {
    auto place = starting_place(row.path, row.save, row.is_folder);
    EXPECT_EQ(place.folder, row.folder) << row.path;
    EXPECT_EQ(place.name, row.name) << row.path;
  }
}

}  // namespace
}  // namespace tembrix::webview
