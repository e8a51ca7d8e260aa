// A stand-in org.freedesktop.Notifications for tests: owns the name on the
// session bus, answers Notify, and appends each call to a file as one JSON
// line {"app":..,"icon":..,"desktop_entry":..,"summary":..,"body":..}
// ("desktop_entry" is the hint of that name, null when absent). With --hang it
// never answers.

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

const char* introspection = R"XML(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>)XML";

std::string record_path;
bool hang = false;
guint32 next_id = 1;

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer) {
  if (std::strcmp(method, "Notify") == 0) {
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    g_variant_get_child(parameters, 0, "&s", &app);
    g_variant_get_child(parameters, 1, "u", &replaces);
    g_variant_get_child(parameters, 2, "&s", &icon);
    g_variant_get_child(parameters, 3, "&s", &summary);
    g_variant_get_child(parameters, 4, "&s", &body);
    GVariant* hints = g_variant_get_child_value(parameters, 6);
    const gchar* desktop_entry = nullptr;
    nlohmann::json entry = g_variant_lookup(hints, "desktop-entry", "&s", &desktop_entry) ? nlohmann::json(desktop_entry) : nullptr;
    std::ofstream(record_path, std::ios::app) << nlohmann::json{{"app", app}, {"icon", icon}, {"desktop_entry", entry},
                                                                {"summary", summary}, {"body", body}}.dump()
                                              << "\n";
    g_variant_unref(hints);
    if (hang) return;  // leaks the invocation on purpose: the caller waits
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", next_id++));
  } else if (std::strcmp(method, "GetCapabilities") == 0) {
    const gchar* none[] = {nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", none));
  } else {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "standin", "tembrix", "1", "1.2"));
  }
}

void on_bus(GDBusConnection* bus, const gchar*, gpointer) {
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(introspection, nullptr);
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", info->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
}

void on_name(GDBusConnection*, const gchar*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
}

void on_lost(GDBusConnection*, const gchar*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s RECORD_FILE [--hang]\n", argv[0]);
    return 2;
  }
  record_path = argv[1];
  hang = argc > 2 && std::strcmp(argv[2], "--hang") == 0;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                 on_lost, loop, nullptr);
  g_main_loop_run(loop);
  return 0;
}
