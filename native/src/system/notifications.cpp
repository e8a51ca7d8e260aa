#include "system/notifications.h"

#include <gio/gio.h>

#include <filesystem>
#include <system_error>

#include "base/handle.h"
#include "config/app_config.h"
#include "config/program_icon.h"
#include "webview/desktop_notifications.h"

namespace tembrix::system {
namespace {

namespace fs = std::filesystem;

// Whether the icon theme holds the program's icon where the package puts it,
// under any of the desktop's data folders. A program run from its build tree
// has none there, and a service that looks the name up then shows nothing or
// a broken image.
bool program_icon_installed() {
  std::vector<fs::path> dirs{g_get_user_data_dir()};
  for (const gchar* const* dir = g_get_system_data_dirs(); *dir; ++dir) dirs.emplace_back(*dir);
  const std::string name = config::identifier;
  std::error_code error;
  for (const auto& dir : dirs) {
    const fs::path theme = dir / "icons" / "hicolor";
    if (fs::exists(theme / "scalable" / "apps" / (name + ".svg"), error) ||
        fs::exists(theme / "48x48" / "apps" / (name + ".png"), error))
      return true;
  }
  return false;
}

// Nobody listens for what the user does with it, so no click is asked for.
GVariant* notify_parameters(const std::string& title, const std::string& body, bool service_reads_markup) {
  webview::NotificationContent content{
      .title = title, .body = webview::body_for_service(body, service_reads_markup), .icon = config::identifier};
  if (!program_icon_installed())
    content.image =
        webview::NotificationImage{config::program_icon_rgba(), config::program_icon_size, config::program_icon_size};
  return webview::notify_parameters(content, {config::product_name, config::identifier}, webview::ClickReport::off);
}

}  // namespace

void show_notification(const std::string& title, const std::string& body) {
  base::error_ptr error;
  auto bus = base::gobject_ptr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) {
    g_message("notification not delivered: no session bus: %s", error ? error->message : "unknown error");
    return;
  }
  // A service that cannot say is taken to read no markup, and the
  // notification's own call tells what is wrong with it; one that did not
  // answer in time is not waited for twice.
  base::variant_ptr capabilities(g_dbus_connection_call_sync(
      bus.get(), webview::notification_service_name, webview::notification_service_path,
      webview::notification_service_interface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, static_cast<int>(notify_timeout.count()), nullptr, error.out()));
  if (!capabilities && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
    g_message("notification not delivered: the notification service did not answer in time");
    return;
  }
  error.reset();
  base::variant_ptr reply(g_dbus_connection_call_sync(
      bus.get(), webview::notification_service_name, webview::notification_service_path,
      webview::notification_service_interface, "Notify",
      notify_parameters(title, body, webview::reads_body_markup(capabilities.get())), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, static_cast<int>(notify_timeout.count()), nullptr, error.out()));
  if (!reply) {
    // Neither the summary nor the body: a page's text stays out of the journal.
    const bool timed_out = error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    g_message("notification not delivered: %s", timed_out ? "the notification service did not answer in time"
                                                          : (error ? error->message : "unknown error"));
    return;
  }
  guint32 id = 0;
  g_variant_get(reply.get(), "(u)", &id);
  g_debug("notification %u delivered", id);
}

}  // namespace tembrix::system
