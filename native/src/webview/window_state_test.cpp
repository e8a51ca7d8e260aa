/*
 * Checks that theme_from finds "dark" in either letter case, and that names without it, the empty
 * one included, mean light.
 */
#include "webview/window_state.h"

#include <gtest/gtest.h>

namespace tembrix::webview {
namespace {

TEST(WindowTheme, DarkOnlyWhenTheDesktopThemeSaysSo) {
  const struct {
    const char* name;
    const char* theme;
  } rows[] = {
      {"Adwaita", "light"}, {"Adwaita-dark", "dark"}, {"Yaru-DARK", "dark"}, {"", "light"}, {"Breeze", "light"},
  };
  for (const auto& row : rows) EXPECT_EQ(theme_from(row.name), row.theme) << row.name;
}

}  // namespace
}  // namespace tembrix::webview
