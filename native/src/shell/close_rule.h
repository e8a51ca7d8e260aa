#pragma once
// What closing the main window does. With a tray host on the desktop the
// window hides and the tray brings it back. Without one a hidden window could
// never be reached again, so there it is minimised instead.

#include <memory>

class App;

namespace webview {
class TrayHostMonitor;
}

namespace shell {

enum class CloseAction { hide, minimize };

CloseAction close_action(bool tray_host_present);

// Installs the close rule and follows the tray host as it comes and goes: a
// window hidden while the host vanishes comes back minimised. UI thread; the
// application must outlive the rule (it owns it). Returns the monitor the
// rule consults.
std::shared_ptr<const webview::TrayHostMonitor> follow_tray_host(App& app);

}  // namespace shell
