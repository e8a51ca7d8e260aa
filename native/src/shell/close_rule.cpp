#include "shell/close_rule.h"

#include <glib.h>

#include "webview/tray_host.h"
#include "webview/web_window.h"

namespace tembrix::shell {

CloseAction close_action(bool tray_host_present) {
  return tray_host_present ? CloseAction::hide : CloseAction::minimize;
}

namespace {

// A hidden window with no tray to bring it back from is shown minimised: it
// stays out of the way and the task bar still reaches it.
void bring_hidden_window_back_minimised(const std::function<webview::WebWindow*()>& main_window) {
  auto* window = main_window();
  if (!window || window->visible()) return;
  // Iconified before it is mapped, so it does not flash up on screen.
  window->minimize();
  window->show();
}

}  // namespace

TrayHostRule follow_tray_host(std::function<webview::WebWindow*()> main_window) {
  auto monitor = std::make_shared<webview::TrayHostMonitor>([main_window](bool present) {
    g_message(present ? "a tray host is back: closing the window hides it"
                      : "the tray host is gone: closing the window minimises it");
    if (!present) bring_hidden_window_back_minimised(main_window);
  });
  // A window started in the tray (--hidden) on a desktop without one.
  monitor->when_known([main_window = std::move(main_window)](bool present) {
    if (present) return;
    g_message("no tray host on this desktop");
    bring_hidden_window_back_minimised(main_window);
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
