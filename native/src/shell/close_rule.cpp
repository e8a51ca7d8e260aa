#include "shell/close_rule.h"

#include "main/app.h"
#include "webview/tray_host.h"

namespace shell {

CloseAction close_action(bool tray_host_present) {
  return tray_host_present ? CloseAction::hide : CloseAction::minimize;
}

std::shared_ptr<const webview::TrayHostMonitor> follow_tray_host(App& app) {
  auto monitor = std::make_shared<webview::TrayHostMonitor>([&app](bool present) {
    if (present) return;
    auto* window = app.main_window();
    if (!window || window->visible()) return;
    // Iconified before it is mapped, so it does not flash up on screen.
    window->minimize();
    window->show();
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
