#pragma once
// Is anything on this desktop able to show a tray icon? Either a
// StatusNotifierWatcher on the session bus (the indicator's own protocol) or
// an X11 system-tray manager (the indicator's fallback). Followed as hosts
// come and go. UI thread only.

#include <chrono>
#include <functional>
#include <memory>

namespace tembrix::webview {

class TrayHostMonitor {
 public:
  // `on_change` runs on the UI thread each time the answer of `present`
  // changes. A change of the X11 tray manager is told by the X server; only
  // a server without that notice (no XFixes) has it looked up every `x11_poll`.
  explicit TrayHostMonitor(std::function<void(bool present)> on_change = {},
                           std::chrono::milliseconds x11_poll = std::chrono::seconds(2));
  ~TrayHostMonitor();
  TrayHostMonitor(const TrayHostMonitor&) = delete;
  TrayHostMonitor& operator=(const TrayHostMonitor&) = delete;

  bool present() const;
  // Runs `fn` once with `present`, as soon as the bus has answered whether a
  // watcher is there (at once when it has). Before that, `present` may say no
  // on a desktop that has a host. UI thread.
  void when_known(std::function<void(bool present)> fn);
  bool status_notifier_watcher() const;
  bool x11_tray_manager() const;

  struct State;  // shared with the bus and timer callbacks

 private:
  std::shared_ptr<State> state_;
};

// The X11 system-tray manager selection of the default screen has an owner.
bool x11_tray_manager_present();

}  // namespace tembrix::webview
