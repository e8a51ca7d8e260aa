// The names the access rules grant for the facilities, apart from their
// registration so that the rules need nothing else.

#include <algorithm>
#include <array>

#include "bridge/facility_commands.h"

namespace bridge {
namespace {

// Every facility command, granted to the pages that may call anything. The
// application, window and process calls that existed before these
// (app.name, window.show, process.exit...) are granted with the program's own.
constexpr std::array facility_commands = std::to_array<std::string_view>({
    // application
    "app.bundle_type", "app.platform_version", "app.multi_window", "app.add_listener", "app.remove_listener",
    // window
    "window.title", "window.label", "window.list", "window.inner_size", "window.outer_size", "window.inner_position",
    "window.outer_position", "window.scale_factor", "window.is_visible", "window.is_focused", "window.is_maximized",
    "window.is_minimized", "window.is_fullscreen", "window.is_decorated", "window.is_resizable",
    "window.is_maximizable", "window.is_minimizable", "window.is_closable", "window.is_always_on_top",
    "window.is_on_all_workspaces", "window.state", "window.size_constraints", "window.current_monitor",
    "window.primary_monitor", "window.available_monitors", "window.monitor_from_point", "window.cursor_position",
    "window.theme",
    // web view
    "webview.list", "webview.position", "webview.size", "webview.open_devtools", "webview.close_devtools",
    "webview.is_devtools_open",
    // paths
    "path.directory", "path.join", "path.resolve", "path.normalize", "path.dirname", "path.basename", "path.extname",
    "path.is_absolute",
    // images and resources
    "image.new", "image.from_bytes", "image.from_path", "image.size", "image.rgba", "resources.close",
    // notifications
    "notification.is_permission_granted", "notification.request_permission", "notification.permission_state",
    "notification.show", "notification.notify", "notification.batch", "notification.cancel",
    "notification.cancel_all", "notification.pending", "notification.active", "notification.remove_active",
    "notification.create_channel", "notification.remove_channel", "notification.channels",
    "notification.register_action_types", "notification.register_listener",
    // dialogs
    "dialog.message", "dialog.ask", "dialog.confirm", "dialog.open", "dialog.save",
    // menus
    "menu.new", "menu.append", "menu.prepend", "menu.insert", "menu.remove", "menu.remove_at", "menu.items",
    "menu.get", "menu.popup", "menu.popdown", "menu.set_text", "menu.text", "menu.set_enabled", "menu.is_enabled",
    "menu.set_checked", "menu.is_checked", "menu.set_accelerator", "menu.accelerator",
    // tray icons
    "tray.new", "tray.get_by_id", "tray.remove_by_id", "tray.list", "tray.set_icon", "tray.set_menu",
    "tray.set_tooltip", "tray.set_title", "tray.set_label", "tray.set_visible", "tray.set_middle_click_item",
});

}  // namespace

bool is_facility_command(std::string_view command) {
  return std::find(facility_commands.begin(), facility_commands.end(), command) != facility_commands.end();
}

std::span<const std::string_view> facility_command_names() { return facility_commands; }

}  // namespace bridge
