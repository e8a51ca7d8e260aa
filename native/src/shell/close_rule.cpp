#include "shell/close_rule.h"

#include <glib.h>

#include "main/app.h"
#include "webview/tray_host.h"

namespace shell {

CloseAction close_action(bool tray_host_present) {
  return tray_host_present ? CloseAction::hide : CloseAction::minimize;
}

namespace {

// A hidden window with no tray to bring it back from is shown minimised: it
// stays out of the way and the task bar still reaches it.
void bring_hidden_window_back_minimised(App& app) {
  auto* window = app.main_window();
  if (!window || window->visible()) return;
  // Iconified before it is mapped, so it does not flash up on screen.
  window->minimize();
  window->show();
}

}  // namespace

std::shared_ptr<const webview::TrayHostMonitor> follow_tray_host(App& app) {
  auto monitor = std::make_shared<webview::TrayHostMonitor>([&app](bool present) {
    g_message(present ? "a tray host is back: closing the window hides it" : "the tray host is gone: closing the window minimises it");
    if (!present) bring_hidden_window_back_minimised(app);
  });
  // A window started in the tray (--hidden) on a desktop without one.
  monitor->when_known([&app](bool present) {
    if (present) return;
    g_message("no tray host on this desktop");
    bring_hidden_window_back_minimised(app);
  });
  app.set_close_rule([monitor](webview::WebWindow& window) {
    if (close_action(monitor->present()) == CloseAction::hide)
      window.hide();
    else
      window.minimize();
  });
  return monitor;
}

}  // namespace shell
