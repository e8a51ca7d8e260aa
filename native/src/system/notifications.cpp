#include "system/notifications.h"

#include <gio/gio.h>

#include "base/handle.h"
#include "base/text.h"
#include "config/app_config.h"
#include "webview/desktop_notifications.h"

namespace tembrix::system {

GVariant* notify_parameters(const std::string& title, const std::string& body) {
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // The service finds our name and icon through the desktop entry.
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(config::identifier));
  // D-Bus strings must be UTF-8; the page's texts are, but be safe.
  const std::string summary = base::lossy_utf8(title), text = base::lossy_utf8(body);
  return g_variant_new("(susssasa{sv}i)", config::product_name, 0u, config::identifier, summary.c_str(), text.c_str(),
                       &actions, &hints, -1);
}

void show_notification(const std::string& title, const std::string& body) {
  base::error_ptr error;
  auto bus = base::gobject_ptr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) {
    g_message("notification not delivered: no session bus: %s", error ? error->message : "unknown error");
    return;
  }
  base::variant_ptr reply(g_dbus_connection_call_sync(
      bus.get(), webview::notification_service_name, webview::notification_service_path,
      webview::notification_service_interface, "Notify", notify_parameters(title, body), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, static_cast<int>(notify_timeout.count()), nullptr, error.out()));
  if (!reply) {
    // Neither the summary nor the body: a page's text stays out of the journal.
    const bool timed_out = error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    g_message("notification not delivered: %s",
              timed_out ? "the notification service did not answer in time" : (error ? error->message : "unknown error"));
    return;
  }
  guint32 id = 0;
  g_variant_get(reply.get(), "(u)", &id);
  g_debug("notification %u delivered", id);
}

}  // namespace tembrix::system
