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
struct ActivationRequest;

void register_commands(App& app);
std::expected<void, std::string> run_setup_hook(App& app);
// A later start of the program asked this copy to come forward: what "Go to
// dashboard" does, with the focus the desktop granted that start.
void bring_forward_for_another_start(App& app, const ActivationRequest& request);

// Installs the shell's close rule on the main window. Returns the monitor the
// rule consults.
std::shared_ptr<const webview::TrayHostMonitor> follow_tray_host(App& app);

}  // namespace tembrix::main
