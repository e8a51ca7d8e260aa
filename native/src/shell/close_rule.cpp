#include "shell/close_rule.h"

#include "webview/tray_host.h"
#include "webview/web_window.h"

namespace tembrix::shell {

CloseAction close_action(bool tray_host_present) {
  return tray_host_present ? CloseAction::hide : CloseAction::minimize;
}

TrayHostRule follow_tray_host(std::function<webview::WebWindow*()> main_window) {
  auto monitor = std::make_shared<webview::TrayHostMonitor>([main_window = std::move(main_window)](bool present) {
    if (present) return;
    auto* window = main_window();
    if (!window || window->visible()) return;
    // Iconified before it is mapped, so it does not flash up on screen.
    window->minimize();
    window->show();
  });
  auto on_close = [monitor](webview::WebWindow& window) {
    if (close_action(monitor->present()) == CloseAction::hide)
      window.hide();
    else
      window.minimize();
  };
  return {monitor, on_close};
}

}  // namespace tembrix::shell
