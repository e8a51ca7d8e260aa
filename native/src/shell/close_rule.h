#pragma once
// What closing the main window does. With a tray host on the desktop the
// window hides and the tray brings it back. Without one a hidden window could
// never be reached again, so there it is minimised instead.

#include <functional>
#include <memory>

namespace tembrix::webview {
class TrayHostMonitor;
class WebWindow;
}  // namespace tembrix::webview

namespace tembrix::shell {

enum class CloseAction { hide, minimize };

CloseAction close_action(bool tray_host_present);

// The close rule and the monitor it consults.
struct TrayHostRule {
  std::shared_ptr<const webview::TrayHostMonitor> monitor;
  // What a close request does to the main window now.
  std::function<void(webview::WebWindow&)> on_close;
};

// Follows the tray host as it comes and goes: a main window hidden while the
// host vanishes comes back minimised. UI thread; whoever `main_window` reads
// from must outlive the rule.
TrayHostRule follow_tray_host(std::function<webview::WebWindow*()> main_window);

}  // namespace tembrix::shell
