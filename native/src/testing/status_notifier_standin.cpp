/*
 * Runs a D-Bus service and the client side that tests use over one private connection. A
 * background thread with its own main context serves incoming calls and appends registered items
 * to `State`, whose mutex guards them against the test's threads. The constructor waits on that
 * state until the name is won or lost. A test then takes an item from `wait_for_item` and hands it
 * to the reading and clicking methods, which send synchronous calls to it. The destructor stops
 * the thread before it closes the connection.
 */
#include "testing/status_notifier_standin.h"

#include "testing/main_loop.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tembrix::testing {
namespace {

// GDBus checks incoming calls against this description, so the handlers see only declared members
// with matching argument types. The constructor takes `interfaces[0]`, so this interface must stay
// first.
constexpr const char* watcher_xml = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

constexpr auto call_timeout_ms = 10000;

}  // namespace

// The mutex guards `items`, `owned` and `lost`. The context, loop and connection are set before
// the thread starts and stay unchanged until it has been joined, so they are read without the
// lock.
struct StatusNotifierStandin::State {
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::vector<NotifierItem> items;
  bool owned = false;
  bool lost = false;

  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* connection = nullptr;
  std::thread thread;

  // Runs on the bus thread. Nothing is merged: an item that registers twice is listed twice.
  void record(NotifierItem item) {
    std::lock_guard lock(mutex);
    items.push_back(std::move(item));
    changed.notify_all();
  }

  // Returns a reply the caller must unref, or null on an error, a timeout or a reply of another
  // type than `reply`; the error itself is dropped. A null `reply` accepts any type. Floating
  // `parameters` are consumed by the call.
  GVariant* call(const NotifierItem& item, const char* path, const char* interface, const char* method,
                 GVariant* parameters, const GVariantType* reply) const {
    return g_dbus_connection_call_sync(connection, item.service.c_str(), path, interface, method, parameters, reply,
                                       G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr);
  }
};

namespace {

// Example: sender ":1.42" with "/org/example/Item" is stored as that sender and path, while
// "org.example.App" is stored with the path "/StatusNotifierItem". A host registration is
// acknowledged but not recorded.
void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* state = static_cast<StatusNotifierStandin::State*>(data);
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    // `&s` borrows the string from `parameters`; the strings in `NotifierItem` hold their own
    // copy.
    g_variant_get(parameters, "(&s)", &service);
    // Items pass either their object path (then the sender is the service) or
    // a bus name with the standard path.
    NotifierItem item =
        service[0] == '/' ? NotifierItem{sender, service} : NotifierItem{service, "/StatusNotifierItem"};
    state->record(item);
  }
  // Each invocation has to be answered, or the caller would wait for its timeout. Null stands for
  // an empty reply.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                          gpointer data) {
  auto* state = static_cast<StatusNotifierStandin::State*>(data);
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  // The two other declared properties are handled above, so this is the item list. Service and
  // path are joined without a separator: ":1.42" and "/StatusNotifierItem" give
  // ":1.42/StatusNotifierItem".
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  std::lock_guard lock(state->mutex);
  for (const auto& item : state->items) g_variant_builder_add(&list, "s", (item.service + item.path).c_str());
  return g_variant_builder_end(&list);
}

const GDBusInterfaceVTable watcher_vtable{on_method, on_get_property, nullptr, {}};

void on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
  auto* state = static_cast<StatusNotifierStandin::State*>(data);
  std::lock_guard lock(state->mutex);
  state->owned = true;
  state->changed.notify_all();
}

// Also called when another process already owns the name, which lets the constructor fail at once
// instead of waiting out its limit.
void on_name_lost(GDBusConnection*, const gchar*, gpointer data) {
  auto* state = static_cast<StatusNotifierStandin::State*>(data);
  std::lock_guard lock(state->mutex);
  state->lost = true;
  state->changed.notify_all();
}

// Expects a dbusmenu node of id, properties and children. Properties that are absent keep the
// defaults of `MenuNode`, so an item without "visible" counts as visible. The node's own children
// are not carried over, so submenus do not appear in the result.
std::optional<MenuNode> menu_node(GVariant* node) {
  gint32 id = 0;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  // `@` hands out new references, hence the unrefs below. The strings looked up with `&s` point
  // into `properties` and are copied before it is released.
  g_variant_get(node, "(i@a{sv}@av)", &id, &properties, &children);
  MenuNode out;
  out.id = id;
  const gchar* text = nullptr;
  gboolean flag = TRUE;
  if (g_variant_lookup(properties, "type", "&s", &text)) out.type = text;
  if (g_variant_lookup(properties, "label", "&s", &text)) out.label = text;
  if (g_variant_lookup(properties, "visible", "b", &flag)) out.visible = flag;
  if (g_variant_lookup(properties, "enabled", "b", &flag)) out.enabled = flag;
  out.has_shortcut = g_variant_lookup_value(properties, "shortcut", nullptr) != nullptr;
  g_variant_unref(properties);
  g_variant_unref(children);
  return out;
}

}  // namespace

StatusNotifierStandin::StatusNotifierStandin() : state_(std::make_shared<State>()) {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address) throw std::runtime_error("no session bus");
  GError* error = nullptr;
  // A connection of its own, so the watcher answers even while the UI
  // thread's shared connection is busy.
  state_->connection =
      g_dbus_connection_new_for_address_sync(address,
                                             GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                             nullptr, nullptr, &error);
  if (!state_->connection) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("session bus: " + message);
  }
  state_->context = g_main_context_new();
  state_->loop = g_main_loop_new(state_->context, FALSE);
  // The thread gets a plain pointer; this holds because it is joined before `state_` goes away,
  // both in the destructor and on the failure path below.
  auto* state = state_.get();
  state_->thread = std::thread([state] {
    // Must come before the registrations: GDBus delivers their callbacks to the context that is
    // the thread's default at that moment.
    g_main_context_push_thread_default(state->context);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
    const guint object = g_dbus_connection_register_object(
        state->connection, "/StatusNotifierWatcher", info->interfaces[0], &watcher_vtable, state, nullptr, nullptr);
    const guint name =
        g_bus_own_name_on_connection(state->connection, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                     on_name_acquired, on_name_lost, state, nullptr);
    g_main_loop_run(state->loop);
    g_bus_unown_name(name);
    g_dbus_connection_unregister_object(state->connection, object);
    g_dbus_node_info_unref(info);
    // Sends the queued messages, the name release among them, before the destructor closes the
    // connection.
    g_dbus_connection_flush_sync(state->connection, nullptr, nullptr);
    // Runs callbacks that are still pending while the state they point to is alive.
    while (g_main_context_iteration(state->context, FALSE)) {}
    g_main_context_pop_thread_default(state->context);
  });
  std::unique_lock lock(state_->mutex);
  state_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state_->owned || state_->lost; });
  if (!state_->owned) {
    // The callbacks take the same mutex, so joining with it held could deadlock.
    lock.unlock();
    g_main_loop_quit(state_->loop);
    state_->thread.join();
    throw std::runtime_error("could not own org.kde.StatusNotifierWatcher");
  }
}

StatusNotifierStandin::~StatusNotifierStandin() {
  // Queues the quit on the bus thread's own context. The loop is already running by now, as
  // `owned` is set from one of its callbacks.
  g_main_context_invoke(
      state_->context,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      state_->loop);
  // The thread still uses the connection while it winds down, so closing has to wait for the join.
  state_->thread.join();
  g_dbus_connection_close_sync(state_->connection, nullptr, nullptr);
  g_object_unref(state_->connection);
  g_main_loop_unref(state_->loop);
  g_main_context_unref(state_->context);
}

// Returns a copy made under the lock, so callers can walk it while the bus thread appends.
std::vector<NotifierItem> StatusNotifierStandin::items() const {
  std::lock_guard lock(state_->mutex);
  return state_->items;
}

// Unlike the blocking reads, this belongs on the UI thread, because it pumps the default main
// context itself. The list only grows, so `back()` is valid once it was seen non-empty.
std::optional<NotifierItem> StatusNotifierStandin::wait_for_item(std::chrono::milliseconds limit) const {
  if (!pump_until([&] { return !items().empty(); }, limit)) return std::nullopt;
  return items().back();
}

std::optional<std::string> StatusNotifierStandin::string_property(const NotifierItem& item,
                                                                  const std::string& name) const {
  GVariant* reply =
      state_->call(item, item.path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                   g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()), G_VARIANT_TYPE("(v)"));
  if (!reply) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::optional<std::string> text;
  // Both types store their text alike. Object paths matter because "Menu" is read through here; a
  // value of another type gives no result.
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
    text = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  g_variant_unref(reply);
  return text;
}

std::vector<MenuNode> StatusNotifierStandin::menu_layout(const NotifierItem& item) const {
  // An item may register a moment before its menu is on the bus (a busy
  // machine shows it): an empty answer is asked again for a while.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    auto nodes = menu_layout_once(item);
    // The deadline is checked only between tries, so a slow call can carry the total past 5 s. On
    // giving up, the empty list is returned.
    if (!nodes.empty() || std::chrono::steady_clock::now() > until) return nodes;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Gives an empty list both for a failed call and for a menu without entries, which is why
// `menu_layout` can retry on emptiness alone.
std::vector<MenuNode> StatusNotifierStandin::menu_layout_once(const NotifierItem& item) const {
  std::vector<MenuNode> nodes;
  auto menu = string_property(item, "Menu");
  if (!menu) return nodes;
  // Asks from the root (id 0) at full depth (-1); the empty name list requests all properties.
  GVariant* reply =
      state_->call(item, menu->c_str(), "com.canonical.dbusmenu", "GetLayout",
                   g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), G_VARIANT_TYPE("(u(ia{sv}av))"));
  if (!reply) return nodes;
  guint32 revision = 0;
  GVariant* root = nullptr;
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
  // Index 2 is the child array of the root's (id, properties, children) tuple.
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    // Each child is boxed in a variant of its own and has to be unwrapped before `menu_node` can
    // read the tuple.
    GVariant* child = g_variant_get_variant(boxed);
    if (auto node = menu_node(child)) nodes.push_back(*node);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(reply);
  return nodes;
}

// `menu_id` is the `id` of a `MenuNode` from `menu_layout`. True means that the item answered the
// event, not that the action behind it has finished.
bool StatusNotifierStandin::click(const NotifierItem& item, int menu_id) const {
  auto menu = string_property(item, "Menu");
  if (!menu) return false;
  GVariant* reply = state_->call(item, menu->c_str(), "com.canonical.dbusmenu", "Event",
                                 g_variant_new("(isvu)", menu_id, "clicked", g_variant_new_int32(0), 0u), nullptr);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

// Sends the middle-click call with the screen position 0, 0. As in `click`, true means only that
// an answer came.
bool StatusNotifierStandin::secondary_activate(const NotifierItem& item) const {
  GVariant* reply = state_->call(item, item.path.c_str(), "org.kde.StatusNotifierItem", "SecondaryActivate",
                                 g_variant_new("(ii)", 0, 0), nullptr);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

// `delta` and `orientation` are passed on unchecked; false means that the call failed or timed
// out.
bool StatusNotifierStandin::scroll(const NotifierItem& item, int delta, const std::string& orientation) const {
  GVariant* reply = state_->call(item, item.path.c_str(), "org.kde.StatusNotifierItem", "Scroll",
                                 g_variant_new("(is)", delta, orientation.c_str()), nullptr);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace tembrix::testing
