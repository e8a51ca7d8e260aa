// A stand-in org.freedesktop.Notifications for tests: owns the name on the
// session bus, answers Notify and CloseNotification, and appends each call to
// a file as one JSON line: {"id","app","replaces","icon","desktop_entry",
// "summary","body","actions","hints","timeout"} for Notify ("desktop_entry" is
// the hint of that name, null when absent), {"closed": id} for
// CloseNotification. With --hang it never answers Notify; with --markup it
// says it shows markup in bodies ("body-markup").
//
// Commands on standard input, one a line, each answered "ok" on standard
// output, send what a user's click or the desktop would:
//   action <id> <key>      the ActionInvoked signal
//   dismiss <id> <reason>  the NotificationClosed signal (1 expired, 2 dismissed)

#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// GDBus checks incoming calls against this description before on_call runs: an unknown method or
// wrong argument types get an error reply. That is why on_call can unpack its parameters
// unchecked, and a signature changed here must be changed there too.
const char* introspection = R"XML(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)XML";

constexpr const char* object_path = "/org/freedesktop/Notifications";
constexpr const char* interface_name = "org.freedesktop.Notifications";

std::string record_path;
bool hang = false;
bool markup = false;
// Starts at 1 because 0 in the "replaces" argument means that nothing is replaced.
guint32 next_id = 1;
// Set in on_bus, before the name is owned and before any command is read, so the code that emits
// signals can use it without a check.
GDBusConnection* connection = nullptr;

// The temporary stream closes at the end of the statement, so the line has been handed to the file
// before the caller gets its reply, and a test can read it right after.
void record(const nlohmann::json& line) { std::ofstream(record_path, std::ios::app) << line.dump() << "\n"; }

// Keeps the value of strings, bytes and booleans; any other hint is recorded as its D-Bus type, so
// a byte of 1 gives 1 but a 32-bit integer gives "i".
nlohmann::json hint_values(GVariant* hints) {
  nlohmann::json out = nlohmann::json::object();
  GVariantIter iter;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_iter_init(&iter, hints);
  // The key is borrowed from the dictionary, but each value comes with a reference that the loop
  // must drop.
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
      out[key] = g_variant_get_string(value, nullptr);
    else if (g_variant_is_of_type(value, G_VARIANT_TYPE_BYTE))
      out[key] = g_variant_get_byte(value);
    else if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
      out[key] = static_cast<bool>(g_variant_get_boolean(value));
    else
      out[key] = g_variant_get_type_string(value);
    g_variant_unref(value);
  }
  return out;
}

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer) {
  if (std::strcmp(method, "Notify") == 0) {
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    const gchar** actions = nullptr;
    GVariant* hints = nullptr;
    // The strings marked & point into parameters and must not be freed. The actions array is
    // allocated but its strings are borrowed, hence g_free and not g_strfreev; hints is a
    // reference of its own.
    g_variant_get(parameters, "(&su&s&s&s^a&s@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    nlohmann::json action_list = nlohmann::json::array();
    for (const gchar** a = actions; a && *a; ++a) action_list.push_back(*a);
    // A replacement keeps its id and leaves the counter alone: after ids 1 and 2, replacing 1
    // answers 1 and the next new notification gets 3.
    const guint32 id = replaces ? replaces : next_id++;
    const gchar* desktop_entry = nullptr;
    // The lookup also fails when the hint is there but is not a string, so that case is recorded
    // as null too.
    nlohmann::json entry =
        g_variant_lookup(hints, "desktop-entry", "&s", &desktop_entry) ? nlohmann::json(desktop_entry) : nullptr;
    record({{"id", id},
            {"app", app},
            {"replaces", replaces},
            {"icon", icon},
            {"desktop_entry", entry},
            {"summary", summary},
            {"body", body},
            {"actions", action_list},
            {"hints", hint_values(hints)},
            {"timeout", timeout}});
    g_free(actions);
    g_variant_unref(hints);
    if (hang) return;  // leaks the invocation on purpose: the caller waits
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (std::strcmp(method, "CloseNotification") == 0) {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    record({{"closed", id}});
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Reason 3 is the specification's code for a notification closed by this call. Ids are not
    // tracked, so the signal goes out for any id.
    g_dbus_connection_emit_signal(connection, nullptr, object_path, interface_name, "NotificationClosed",
                                  g_variant_new("(uu)", id, 3u), nullptr);
  } else if (std::strcmp(method, "GetCapabilities") == 0) {
    // The first null ends the list: without --markup it stops after "body", with it the last
    // element does.
    const gchar* capabilities[] = {"actions", "body", markup ? "body-markup" : nullptr, nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
  } else {
    // Only GetServerInformation is left by this point, as the description lets no other method
    // through.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "standin", "tembrix", "1", "1.2"));
  }
}

// An unknown command emits nothing but is still answered "ok", so the sender never waits in vain.
// The key is a single word, as >> stops at a space.
void run_command(const std::string& line) {
  std::istringstream words(line);
  std::string command, key;
  guint32 id = 0;
  words >> command >> id;
  if (command == "action") {
    words >> key;
    g_dbus_connection_emit_signal(connection, nullptr, object_path, interface_name, "ActionInvoked",
                                  g_variant_new("(us)", id, key.c_str()), nullptr);
  } else if (command == "dismiss") {
    // Stays 2 when the line has no reason: "dismiss 4" sends 4 and 2, "dismiss 4 1" sends 4 and 1.
    guint32 reason = 2;
    words >> reason;
    g_dbus_connection_emit_signal(connection, nullptr, object_path, interface_name, "NotificationClosed",
                                  g_variant_new("(uu)", id, reason), nullptr);
  }
  // Pushes the signal out to the bus before "ok" is printed, so the test knows it was sent once it
  // reads the answer.
  g_dbus_connection_flush_sync(connection, nullptr, nullptr);
  std::printf("ok\n");
  std::fflush(stdout);
}

void read_next_line(GDataInputStream* input);

// The next read starts only after the command has run, so commands are handled in order and the
// stream never has two reads pending.
void on_line(GObject* source, GAsyncResult* result, gpointer) {
  auto* input = G_DATA_INPUT_STREAM(source);
  gsize length = 0;
  gchar* line = g_data_input_stream_read_line_finish(input, result, &length, nullptr);
  if (!line) return;  // end of input: keep serving the bus
  run_command(line);
  g_free(line);
  read_next_line(input);
}

void read_next_line(GDataInputStream* input) {
  // Reading asynchronously leaves the main loop free to answer bus calls while no command arrives.
  g_data_input_stream_read_line_async(input, G_PRIORITY_DEFAULT, nullptr, on_line, nullptr);
}

// GDBus calls this before it requests the name, so the object is already in place when the first
// client finds the name.
void on_bus(GDBusConnection* bus, const gchar*, gpointer) {
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  connection = bus;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(introspection, nullptr);
  g_dbus_connection_register_object(bus, object_path, info->interfaces[0], &vtable, nullptr, nullptr, nullptr);
}

// Prints "ready" only once the name is owned, so a test that waits for it can send notifications
// at once.
void on_name(GDBusConnection*, const gchar*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
  GInputStream* in = g_unix_input_stream_new(0, FALSE);
  read_next_line(g_data_input_stream_new(in));
  // The data stream holds its own reference to the input, so this one is no longer needed.
  g_object_unref(in);
}

// Also runs when the session bus cannot be reached or another process holds the name; the program
// then ends without having printed "ready".
void on_lost(GDBusConnection*, const gchar*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s RECORD_FILE [--hang] [--markup]\n", argv[0]);
    return 2;
  }
  record_path = argv[1];
  for (int i = 2; i < argc; ++i) {
    hang = hang || std::strcmp(argv[i], "--hang") == 0;
    markup = markup || std::strcmp(argv[i], "--markup") == 0;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Returns at once; the three callbacks run later from the main loop, which must therefore be
  // started after this.
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                 on_lost, loop, nullptr);
  g_main_loop_run(loop);
  return 0;
}
