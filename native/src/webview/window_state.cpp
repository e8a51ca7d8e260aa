/*
 * Reads window, monitor, pointer and theme state from GTK and GDK at the moment of each call,
 * keeping nothing between calls. Window queries go through the GdkWindow, which exists only once
 * the widget is realized, so each has an answer for the time before that. The monitor queries
 * differ in how they pick a GdkMonitor and then share describe, which turns it into JSON or null.
 * A missing display gives null, an empty list or no value rather than an error.
 */
#include "webview/window_state.h"

#include <glib.h>

#include "base/handle.h"

namespace tembrix::webview {
namespace {

// Before the window is realized no state bit is set, so window_flags then reports minimized,
// fullscreen, alwaysOnTop and onAllWorkspaces as false.
GdkWindowState gdk_state(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

ordered_json rectangle(const GdkRectangle& r) {
  return ordered_json{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

// Uses the same fallback as primary_monitor; the two must agree, or the monitor returned there
// could say "primary": false.
bool is_primary(GdkMonitor* monitor) {
  GdkDisplay* display = gdk_monitor_get_display(monitor);
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  // Without a primary monitor set (a bare X server), the first one is.
  if (!primary && gdk_display_get_n_monitors(display) > 0) primary = gdk_display_get_monitor(display, 0);
  return primary == monitor;
}

// Accepts null so that callers can pass on GDK's answer unchecked; the nullptr returned becomes
// JSON null.
ordered_json describe(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle geometry{}, work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  const char* maker = gdk_monitor_get_manufacturer(monitor);
  std::string name = model ? model : "";
  // Maker "Acme" and model "Q27" give "Acme Q27"; one of them alone stands by itself without a
  // stray space, and with neither the name is null, not an empty string.
  if (maker && *maker) name = name.empty() ? maker : std::string(maker) + " " + name;
  return ordered_json{{"name", name.empty() ? ordered_json(nullptr) : ordered_json(name)},
                      {"position", {{"x", geometry.x}, {"y", geometry.y}}},
                      {"size", {{"width", geometry.width}, {"height", geometry.height}}},
                      {"workArea", rectangle(work)},
                      {"scaleFactor", gdk_monitor_get_scale_factor(monitor)},
                      {"primary", is_primary(monitor)}};
}

}  // namespace

WindowSize inner_size(GtkWindow* window) {
  WindowSize size;
  gtk_window_get_size(window, &size.width, &size.height);
  return size;
}

WindowSize outer_size(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // There is no frame to measure yet, so the size GTK holds for the content stands in.
  if (!gdk) return inner_size(window);
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  return {frame.width, frame.height};
}

// The point stays 0, 0 until the window is realized. Later it is the content's corner: under a
// title bar 30 pixels high, an outer y of 100 goes with an inner y of 130.
ScreenPoint inner_position(GtkWindow* window) {
  ScreenPoint point;
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) gdk_window_get_origin(gdk, &point.x, &point.y);
  return point;
}

ScreenPoint outer_position(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk) return {};
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  return {frame.x, frame.y};
}

int scale_factor(GtkWindow* window) { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }

ordered_json window_flags(GtkWindow* window) {
  const GdkWindowState state = gdk_state(window);
  const bool resizable = gtk_window_get_resizable(window);
  // Maximizable and minimizable are derived, not read: a dialog type hint makes both false, and a
  // normal window of fixed size can be minimized but not maximized.
  const bool normal = gtk_window_get_type_hint(window) == GDK_WINDOW_TYPE_HINT_NORMAL;
  // GTK's gboolean is an int, so without the casts the JSON would hold 1 and 0 instead of true and
  // false.
  return ordered_json{
      {"visible", static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window)))},
      {"focused", static_cast<bool>(gtk_window_is_active(window))},
      {"maximized", static_cast<bool>(gtk_window_is_maximized(window))},
      {"minimized", (state & GDK_WINDOW_STATE_ICONIFIED) != 0},
      {"fullscreen", (state & GDK_WINDOW_STATE_FULLSCREEN) != 0},
      {"decorated", static_cast<bool>(gtk_window_get_decorated(window))},
      {"resizable", resizable},
      {"maximizable", resizable && normal},
      {"minimizable", normal},
      {"closable", static_cast<bool>(gtk_window_get_deletable(window))},
      {"alwaysOnTop", (state & GDK_WINDOW_STATE_ABOVE) != 0},
      {"onAllWorkspaces", (state & GDK_WINDOW_STATE_STICKY) != 0},
  };
}

ordered_json current_monitor(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return nullptr;
  // A realized window is matched to a monitor by GDK; one without a GdkWindow has no place yet, so
  // the primary monitor answers for it.
  if (gdk) return describe(gdk_display_get_monitor_at_window(display, gdk));
  return primary_monitor();
}

ordered_json primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return nullptr;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  if (!primary && gdk_display_get_n_monitors(display) > 0) primary = gdk_display_get_monitor(display, 0);
  return describe(primary);
}

// Without a display the result is an empty array, not null, so a reader can loop over it either
// way.
ordered_json available_monitors() {
  ordered_json list = ordered_json::array();
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return list;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
    list.push_back(describe(gdk_display_get_monitor(display, i)));
  return list;
}

ordered_json monitor_at(ScreenPoint point) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return nullptr;
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, point.x, point.y);
  // GDK answers the nearest monitor; a point outside every one has none.
  if (monitor) {
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    // The right and bottom edges are excluded: on a monitor at x 0 and 1920 wide, x 1919 is inside
    // and 1920 already belongs to a neighbour on the right.
    const bool inside = point.x >= geometry.x && point.y >= geometry.y && point.x < geometry.x + geometry.width &&
                        point.y < geometry.y + geometry.height;
    if (!inside) monitor = nullptr;
  }
  return describe(monitor);
}

// Each lookup depends on the one before, so a missing display, seat or pointer falls through to no
// value, which a caller can tell from a pointer at 0, 0.
std::optional<ScreenPoint> cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  ScreenPoint point;
  gdk_device_get_position(pointer, nullptr, &point.x, &point.y);
  return point;
}

std::string theme_from(std::string_view theme_name) {
  // The length is passed because a string_view need not end in a zero byte. Only ASCII letters are
  // lowered, whatever the locale, so "Yaru-DARK" becomes "yaru-dark" and matches.
  base::gchar_ptr lower(g_ascii_strdown(theme_name.data(), static_cast<gssize>(theme_name.size())));
  return std::string_view(lower.get()).find("dark") != std::string_view::npos ? "dark" : "light";
}

std::string desktop_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return "light";
  // Only the theme's name is the desktop's: the dark preference is the
  // window's own choice for its popups.
  base::gchar_ptr name;
  // g_object_get hands over a newly allocated copy of the string, which the holder takes in. An
  // unset name stays null and is read as "", which gives light.
  g_object_get(settings, "gtk-theme-name", name.out(), nullptr);
  return theme_from(name ? name.get() : "");
}

}  // namespace tembrix::webview
