#pragma once
// What a page may read about its window: sizes and positions (logical
// pixels, screen coordinates), state, monitors, the pointer, the desktop's
// light or dark theme. Reading only; UI thread.

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tembrix::webview {

using ordered_json = nlohmann::ordered_json;

struct WindowSize {
  int width = 0, height = 0;
};
struct ScreenPoint {
  int x = 0, y = 0;
};

// The content area (without the frame the window manager draws).
WindowSize inner_size(GtkWindow* window);
// With the frame; the content area until the window is on screen.
WindowSize outer_size(GtkWindow* window);
ScreenPoint inner_position(GtkWindow* window);
ScreenPoint outer_position(GtkWindow* window);
int scale_factor(GtkWindow* window);

// visible, focused, maximized, minimized, fullscreen, decorated, resizable,
// maximizable, minimizable, closable, alwaysOnTop, onAllWorkspaces.
ordered_json window_flags(GtkWindow* window);

// A monitor as {name, position, size, workArea, scaleFactor, primary}, or
// null when there is none.
ordered_json current_monitor(GtkWindow* window);
ordered_json primary_monitor();
ordered_json available_monitors();
ordered_json monitor_at(ScreenPoint point);

// The pointer in screen coordinates, if the display has one.
std::optional<ScreenPoint> cursor_position();

// "dark" or "light", from the desktop's theme setting.
std::string desktop_theme();
// The rule behind it: a theme whose name says dark.
std::string theme_from(std::string_view theme_name);

}  // namespace tembrix::webview
