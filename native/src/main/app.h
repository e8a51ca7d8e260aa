#pragma once
// The application: its state, the one main window and the operations the
// tray and the daemon watcher use on it. Lives on the UI thread; other threads
// reach it through webview::post_to_ui / webview::invoke_on_ui.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/command.h"
#include "bridge/dispatcher.h"
#include "main/startup_context.h"
#include "system/app_state.h"
#include "webview/tray.h"
#include "webview/web_window.h"

namespace tembrix::main {

class App {
 public:
  explicit App(StartupContext context);
  ~App();

  system::AppState& state() { return state_; }
  bridge::CommandTable& commands() { return commands_; }
  const bridge::AccessRules& rules() const { return rules_; }

  // Creates the main window on the boot page. UI thread.
  std::expected<void, std::string> create_main_window();

  // The window labelled "main" if it exists and carries a web view.
  webview::WebWindow* main_window() const { return window_.get(); }
  static void show_and_focus(webview::WebWindow* window);
  static void run_page_script(webview::WebWindow* window, const std::string& script);
  // Sends "tembrix://nav" with `target` to the pages that may hear it.
  void emit_nav(const std::string& target);
  // Sends any event to the pages that may hear it.
  void emit(const std::string& event, const nlohmann::ordered_json& payload);

  // The tray icon, once the setup hook has built it; its users get it from
  // here and leave it alone once the application is gone.
  void keep_tray(std::shared_ptr<webview::Tray> tray) { tray_ = std::move(tray); }
  std::weak_ptr<webview::Tray> tray() const { return tray_; }

  // Runs once the main window exists, before its first page has loaded.
  void on_window_created(std::function<void(webview::WebWindow&)> fn) { window_created_.push_back(std::move(fn)); }

  // Told of every event a page sends (after it has gone to the pages).
  void on_page_event(std::function<void(const std::string& event)> fn) { page_event_ = std::move(fn); }
  void page_event_sent(const std::string& event) {
    if (page_event_) page_event_(event);
  }

  // What a close request does; by default the window hides.
  void set_close_rule(std::function<void(webview::WebWindow&)> rule) { close_rule_ = std::move(rule); }

  // What lets go of the application identifier on the session bus.
  void set_identifier_release(std::function<void()> release) { release_identifier_ = std::move(release); }
  void release_identifier() {
    if (release_identifier_) release_identifier_();
  }

  // Leaves the event loop; the process ends with `code`. Any thread.
  void request_exit(int code);
  // Runs the loop until an exit request; returns its status code.
  int run_loop();

 private:
  system::AppState state_;
  bridge::CommandTable commands_;
  bridge::AccessRules rules_;
  std::unique_ptr<bridge::Dispatcher> dispatcher_;
  std::unique_ptr<webview::WebWindow> window_;
  std::shared_ptr<webview::Tray> tray_;
  std::function<void(webview::WebWindow&)> close_rule_;
  bool start_in_tray_ = false;
  std::function<void()> release_identifier_;
  std::function<void(const std::string&)> page_event_;
  std::vector<std::function<void(webview::WebWindow&)>> window_created_;
  GMainLoop* loop_ = nullptr;
  int exit_code_ = 0;
};

}  // namespace tembrix::main
