#pragma once
// What the tray, the watcher and the quit sequence do to the application: the
// main window, scripts in its page, events to the pages and the exit request.
// The program's implementation lies over its App (main/app_desktop.h);
// tests record the calls instead.

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace tembrix::shell {

inline constexpr const char* nav_event = "tembrix://nav";

class Desktop {
 public:
  virtual ~Desktop() = default;

  // UI thread. Each one does nothing when there is no main window.
  virtual bool has_main_window() = 0;
  virtual void show_and_focus_main_window() = 0;
  virtual void run_page_script(const std::string& script) = 0;
  // Loads the embedded boot page: its scheme is closed to page scripts, so
  // only the program itself can send the window there.
  virtual void load_pages_root() = 0;
  // To every page and native listener.
  virtual void emit(const std::string& event, const nlohmann::ordered_json& payload) = 0;

  // Any thread.
  virtual void request_exit(int code) = 0;
};

}  // namespace tembrix::shell
