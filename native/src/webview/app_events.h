#pragma once
// Application events a page may listen to: the desktop's theme, the window
// gaining or losing focus, the window shown or hidden. The window and the
// settings are watched only from the first listener on. UI thread.

#include <optional>
#include <string>
#include <string_view>

namespace tembrix::webview {

class Facilities;

enum class AppEvent { theme, focus, visibility };

std::optional<AppEvent> app_event_named(std::string_view name);
// "tembrix://app/<name>"
std::string app_event_channel(AppEvent event);

class AppEvents {
 public:
  explicit AppEvents(Facilities& facilities);
  ~AppEvents();
  AppEvents(const AppEvents&) = delete;
  AppEvents& operator=(const AppEvents&) = delete;

  // Starts watching what `event` reports (once; watching is cheap after).
  void watch(AppEvent event);

 private:
  static void on_theme(void*, void*, AppEvents* self);
  static void on_focus(void*, void*, AppEvents* self);
  static void on_visibility(void*, void*, AppEvents* self);

  Facilities& facilities_;
  bool theme_ = false, focus_ = false, visibility_ = false;
  std::string last_theme_;
};

}  // namespace tembrix::webview
