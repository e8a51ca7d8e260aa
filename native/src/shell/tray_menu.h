#pragma once
// The tray icon and its menu: bring the dashboard forward, open the live-log
// inspector, switch the provider, uninstall, quit.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/desktop.h"
#include "webview/tray.h"

namespace tembrix::shell {

inline constexpr const char* tray_id = "tembrix-tray";
inline constexpr const char* initial_tooltip = "Tembrix";

// Top to bottom: five items and three separators.
std::vector<webview::MenuEntry> tray_menu_entries();

// A page script that sends the window to `target` only when the page's origin
// contains `domain`: the remote dashboard pages. The boot page is left to the
// navigation event.
std::string origin_guarded_navigation(std::string_view domain, std::string_view target);

// Built once by the setup hook, on the image of the daemon state it has just
// read (a green icon for a daemon that is down would mislead until the
// watcher's first poll); the tooltip stays "Tembrix" until that poll. Its
// owner keeps it and hands it to the watcher. A middle click on the icon runs
// "Go to dashboard": the indicator offers no double click.
std::expected<std::unique_ptr<webview::Tray>, std::string> build_tray(const std::shared_ptr<Desktop>& desktop,
                                                                      bool daemon_alive);

// UI thread. Unknown identifiers are ignored.
void handle_menu_item(const std::shared_ptr<Desktop>& desktop, const std::string& id);

// In the background: ask the daemon to quit, pause 750 ms, disable the boot
// service as administrator, then exit with status 0, whatever each step gave.
void quit_from_tray(const std::shared_ptr<Desktop>& desktop);

}  // namespace tembrix::shell
