#include "bridge/access_rules.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <glib.h>

#include "base/text.h"
#include "config/app_config.h"

namespace tembrix::bridge {
namespace {

bool valid_scheme(std::string_view scheme) {
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
  return std::all_of(scheme.begin(), scheme.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

bool valid_host(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    if (host.back() != ']' || host.size() < 3) return false;
    return std::all_of(host.begin() + 1, host.end() - 1,
                       [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; });
  }
  return std::all_of(host.begin(), host.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_'; });
}

}  // namespace

std::optional<Origin> parse_origin(std::string_view text) {
  const auto sep = text.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  Origin origin;
  origin.scheme = base::ascii_lower(text.substr(0, sep));
  if (!valid_scheme(origin.scheme)) return std::nullopt;
  std::string_view rest = text.substr(sep + 3);
  const auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (!valid_host(host)) return std::nullopt;
  origin.host = base::ascii_lower(host);
  if (!port.empty()) {
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
      return std::nullopt;
    origin.port = std::stoi(std::string(port));
    if (origin.port > 65535) return std::nullopt;
  } else if (authority.size() != host.size()) {
    return std::nullopt;  // "host:" with an empty port
  }
  return origin;
}

int effective_port(const Origin& origin) {
  if (origin.port >= 0) return origin.port;
  if (origin.scheme == "https") return 443;
  if (origin.scheme == "http") return 80;
  return -1;
}

AccessRules AccessRules::for_origin(std::string_view product_origin) {
  AccessRules rules;
  rules.embedded = *parse_origin(config::pages_root);
  rules.product = parse_origin(product_origin).value_or(Origin{});
  rules.domain = rules.product.host;
  return rules;
}

AccessRules AccessRules::built_in() { return for_origin(config::built_in_origin()); }

std::optional<Context> AccessRules::context_of(std::string_view caller_origin) const {
  const auto origin = parse_origin(caller_origin);
  if (!origin) return std::nullopt;
  if (*origin == embedded) return Context::embedded;
  if (origin->scheme != "https" || product.scheme != "https") return std::nullopt;
  if (effective_port(*origin) != effective_port(product)) return std::nullopt;
  if (origin->host == product.host) return Context::product_origin;
  const std::string suffix = "." + domain;
  if (origin->host.size() > suffix.size() && origin->host.ends_with(suffix)) return Context::product_subdomain;
  return std::nullopt;
}

bool AccessRules::allows(std::string_view command, std::string_view window_label,
                         std::string_view caller_origin) const {
  return window_label == config::window_label && is_granted_command(command) && context_of(caller_origin);
}

std::span<const std::string_view> granted_commands() {
  static constexpr auto granted = std::to_array<std::string_view>(
      {// The program's own commands.
       "app_bundle_path", "autostart_enabled", "boot_url", "daemon_status", "disable_autostart", "enable_autostart",
       "inject_into_local", "is_installed_check", "local_activity", "open_url", "quit_app", "read_connect_info",
       "refresh_connect_url", "run_remote_script", "run_remote_script_admin", "set_pending_count", "show_notification",
       "uninstall_needs_admin",
       // The platform's facilities that pages use.
       "event.listen", "event.unlisten", "event.emit", "app.name", "app.version", "app.identifier", "window.show",
       "window.hide", "window.set_focus", "process.exit", "process.restart", "shell.open",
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
       "tray.set_tooltip", "tray.set_title", "tray.set_label", "tray.set_visible", "tray.set_middle_click_item"});
  return granted;
}

bool is_granted_command(std::string_view command) {
  const auto granted = granted_commands();
  return std::find(granted.begin(), granted.end(), command) != granted.end();
}

namespace {

// `\w` of the rule's regular expression, which is Unicode-aware: letters,
// digits, marks and connector punctuation of any script. Returns the length of
// the word character at the start of `text`, or 0.
size_t word_char_length(std::string_view text) {
  if (text.empty()) return 0;
  const unsigned char first = static_cast<unsigned char>(text[0]);
  if (first < 0x80) return std::isalnum(first) || first == '_' ? 1 : 0;
  const gunichar c = g_utf8_get_char_validated(text.data(), static_cast<gssize>(std::min<size_t>(text.size(), 6)));
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return 0;
  const bool word = g_unichar_isalnum(c) || g_unichar_ismark(c) || g_unichar_type(c) == G_UNICODE_CONNECT_PUNCTUATION;
  return word ? static_cast<size_t>(g_utf8_skip[first]) : 0;
}

}  // namespace

bool shell_open_allowed(std::string_view address) {
  // ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (!address.starts_with(prefix)) continue;
    std::string_view rest = address.substr(prefix.size());
    // "\w+" then ".+" (which stops at a line feed): a word character followed
    // by any character but a line feed is the shortest match.
    const size_t word = word_char_length(rest);
    if (word == 0 || rest.size() <= word || rest[word] == '\n') continue;
    return true;
  }
  return false;
}

}  // namespace tembrix::bridge
