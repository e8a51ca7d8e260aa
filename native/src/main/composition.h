#pragma once
// The composition root: which commands the bridge carries and what runs once
// the main window exists.

#include <expected>
#include <memory>
#include <string>

namespace tembrix::webview {
class TrayHostMonitor;
}

namespace tembrix::main {

class App;

void register_commands(App& app);
std::expected<void, std::string> run_setup_hook(App& app);

// Installs the shell's close rule on the main window. Returns the monitor the
// rule consults.
std::shared_ptr<const webview::TrayHostMonitor> follow_tray_host(App& app);

}  // namespace tembrix::main
