#include "system/notifications.h"

#include <gio/gio.h>

#include "base/handle.h"
#include "base/text.h"
#include "config/app_config.h"

namespace tembrix::system {

void show_notification(const std::string& title, const std::string& body) {
  base::error_ptr error;
  auto bus = base::gobject_ptr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) return;
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // D-Bus strings must be UTF-8; the page's texts are, but be safe.
  const std::string summary = base::lossy_utf8(title), text = base::lossy_utf8(body);
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", config::product_name, 0u, "", summary.c_str(),
                                       text.c_str(), &actions, &hints, -1);
  base::variant_ptr reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify", parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out()));
}

}  // namespace tembrix::system
