#include "webview/tray.h"

#include <dlfcn.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/handle.h"

#if TEMBRIX_HAVE_APPINDICATOR_HEADERS
#include <libayatana-appindicator/app-indicator.h>
#else
// The few declarations we use, as the library's headers give them; only their
// types matter, since every function is looked up at run time.
extern "C" {
typedef struct _AppIndicator AppIndicator;
typedef enum { APP_INDICATOR_CATEGORY_APPLICATION_STATUS } AppIndicatorCategory;
typedef enum { APP_INDICATOR_STATUS_PASSIVE, APP_INDICATOR_STATUS_ACTIVE } AppIndicatorStatus;
AppIndicator* app_indicator_new_with_path(const gchar*, const gchar*, AppIndicatorCategory, const gchar*);
void app_indicator_set_status(AppIndicator*, AppIndicatorStatus);
void app_indicator_set_menu(AppIndicator*, GtkMenu*);
void app_indicator_set_icon_full(AppIndicator*, const gchar*, const gchar*);
void app_indicator_set_label(AppIndicator*, const gchar*, const gchar*);
void app_indicator_set_title(AppIndicator*, const gchar*);
void app_indicator_set_secondary_activate_target(AppIndicator*, GtkWidget*);
}
#endif

namespace webview {
namespace {

// Typed entry points of the indicator library. It is linked at run time so
// the program starts (and says why) on a system without it.
struct IndicatorApi {
  decltype(&app_indicator_new_with_path) new_with_path = nullptr;
  decltype(&app_indicator_set_status) set_status = nullptr;
  decltype(&app_indicator_set_menu) set_menu = nullptr;
  decltype(&app_indicator_set_icon_full) set_icon_full = nullptr;
  decltype(&app_indicator_set_label) set_label = nullptr;
  decltype(&app_indicator_set_title) set_title = nullptr;
  decltype(&app_indicator_set_secondary_activate_target) set_secondary_activate_target = nullptr;
};

template <class Fn>
bool bind_symbol(void* library, const char* name, Fn& slot, std::string& missing) {
  slot = reinterpret_cast<Fn>(dlsym(library, name));
  if (!slot && missing.empty()) missing = name;
  return slot != nullptr;
}

std::expected<IndicatorApi, std::string> load_indicator_api() {
  void* library = nullptr;
  std::string why;
  for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"}) {
    // Never closed: the library registers GObject types that cannot go away.
    library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library) break;
    if (why.empty()) why = dlerror();
  }
  if (!library) return std::unexpected(base::format("load tray library: {}", why));
  IndicatorApi api;
  std::string missing;
  bind_symbol(library, "app_indicator_new_with_path", api.new_with_path, missing);
  bind_symbol(library, "app_indicator_set_status", api.set_status, missing);
  bind_symbol(library, "app_indicator_set_menu", api.set_menu, missing);
  bind_symbol(library, "app_indicator_set_icon_full", api.set_icon_full, missing);
  bind_symbol(library, "app_indicator_set_label", api.set_label, missing);
  bind_symbol(library, "app_indicator_set_title", api.set_title, missing);
  bind_symbol(library, "app_indicator_set_secondary_activate_target", api.set_secondary_activate_target, missing);
  if (!missing.empty()) return std::unexpected(base::format("load tray library: missing {}", missing));
  return api;
}

const std::expected<IndicatorApi, std::string>& indicator_api() {
  static const auto api = load_indicator_api();
  return api;
}

// Image directories still on disk, removed when the process exits normally.
struct ImageDirs {
  std::mutex mutex;
  std::set<std::string> paths;
};

ImageDirs& image_dirs() {
  static auto* dirs = new ImageDirs;  // never destroyed: used at exit
  return *dirs;
}

void remove_dir_tree(const std::string& path) {
  if (GDir* dir = g_dir_open(path.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) {
      base::gchar_ptr file(g_build_filename(path.c_str(), name, nullptr));
      g_remove(file.get());
    }
    g_dir_close(dir);
  }
  g_rmdir(path.c_str());
}

void remove_image_dirs_at_exit() {
  auto& dirs = image_dirs();
  std::lock_guard lock(dirs.mutex);
  for (const auto& path : dirs.paths) remove_dir_tree(path);
  dirs.paths.clear();
}

// A private directory: the user's runtime directory when there is one (it
// is per user and mode 0700), otherwise a fresh temporary directory.
std::expected<std::string, std::string> make_image_dir() {
  std::string made;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime && g_file_test(runtime, G_FILE_TEST_IS_DIR)) {
    std::string pattern = std::string(runtime) + "/tray-icons-XXXXXX";
    if (g_mkdtemp_full(pattern.data(), 0700)) made = pattern;
  }
  if (made.empty()) {
    base::error_ptr error;
    base::gchar_ptr temporary(g_dir_make_tmp("tray-icons-XXXXXX", error.out()));
    if (!temporary) return std::unexpected(base::format("create tray image directory: {}", error->message));
    made = temporary.get();
  }
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(remove_image_dirs_at_exit); });
  auto& dirs = image_dirs();
  std::lock_guard lock(dirs.mutex);
  dirs.paths.insert(made);
  return made;
}

void forget_image_dir(const std::string& path) {
  remove_dir_tree(path);
  auto& dirs = image_dirs();
  std::lock_guard lock(dirs.mutex);
  dirs.paths.erase(path);
}

// Icon names end up in file names and in the host's icon lookup.
std::string icon_stem(const std::string& id) {
  std::string stem;
  for (char c : id) stem += g_ascii_isalnum(c) || c == '-' || c == '_' ? c : '_';
  return stem.empty() ? "tray" : stem;
}

std::expected<void, std::string> write_png(const RgbaImage& image, const std::string& path) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
    return std::unexpected(base::format("tray image: {} bytes do not make {}x{} RGBA", image.pixels.size(),
                                        image.width, image.height));
  // The pixbuf only borrows the pixels for the moment of saving.
  auto pixbuf = base::gobject_ptr<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height,
                               image.width * 4, nullptr, nullptr));
  base::error_ptr error;
  if (!gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", error.out(), nullptr))
    return std::unexpected(base::format("write tray image {}: {}", path, error ? error->message : "unknown error"));
  return {};
}

struct ItemActivation {
  std::shared_ptr<std::function<void(const std::string&)>> handler;
  std::string id;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* activation = static_cast<ItemActivation*>(data);
  if (*activation->handler) (*activation->handler)(activation->id);
}

struct BuiltMenu {
  GtkWidget* menu = nullptr;  // one reference of ours
  GtkWidget* secondary_target = nullptr;
};

std::expected<BuiltMenu, std::string> build_menu(const TrayOptions& options,
                                                 const std::shared_ptr<std::function<void(const std::string&)>>& handler) {
  std::set<std::string> seen;
  for (const auto& entry : options.menu) {
    if (entry.is_separator()) continue;
    if (!seen.insert(entry.id).second) return std::unexpected(base::format("create tray menu: duplicate item {}", entry.id));
  }
  if (!options.secondary_activate_item.empty() && !seen.contains(options.secondary_activate_item))
    return std::unexpected(base::format("create tray menu: no item {}", options.secondary_activate_item));

  BuiltMenu built;
  built.menu = gtk_menu_new();
  g_object_ref_sink(built.menu);
  for (const auto& entry : options.menu) {
    GtkWidget* item = entry.is_separator() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(entry.label.c_str());
    if (!entry.is_separator()) {
      g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate), new ItemActivation{handler, entry.id},
                            [](gpointer data, GClosure*) { delete static_cast<ItemActivation*>(data); },
                            GConnectFlags(0));
      if (entry.id == options.secondary_activate_item) built.secondary_target = item;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(built.menu), item);
  }
  // The menu is exported item by item; hidden items would not be offered.
  gtk_widget_show_all(built.menu);
  return built;
}

std::map<std::string, std::unique_ptr<Tray>>& trays() {
  static auto* registry = new std::map<std::string, std::unique_ptr<Tray>>;
  return *registry;
}

// Debian 12's indicator library (0.5.92) looks for the tray watcher and for
// its own bus connection at the same time. When the watcher's answer comes
// first, it never registers and never tries again: on a busy desktop the icon
// silently stays away. An icon that is still not connected to a watcher that
// is there, two looks in a row, is therefore built anew.
constexpr guint registration_look_interval_s = 2;
constexpr int registration_looks = 15;  // the race only happens at creation
constexpr int looks_before_rebuild = 2;
constexpr int most_rebuilds = 3;

// Indicators given up on. The library holds a reference to a stuck one that
// it never drops, so they can never be finalized; kept here, in reach.
std::vector<AppIndicator*>& retired_indicators() {
  static auto* retired = new std::vector<AppIndicator*>;
  return *retired;
}

}  // namespace

struct Tray::State {
  std::string id;
  std::string image_dir;
  std::string icon_name;
  unsigned serial = 0;
  std::string tooltip;
  std::string label;
  GDBusConnection* bus = nullptr;     // our reference, may be absent
  AppIndicator* indicator = nullptr;  // our reference
  GtkWidget* menu = nullptr;          // our reference
  bool owns_menu = true;              // false for a menu lent by its owner
  GtkWidget* secondary_target = nullptr;  // an item of `menu`, or none
  bool visible = true;
  std::function<void(int, int)> on_scroll;
  std::shared_ptr<std::function<void(const std::string&)>> on_menu_item;

  // Following the registration with the watcher.
  guint look_timer = 0;
  int looks_left = registration_looks;
  int stuck_looks = 0;
  int rebuilds = 0;
  base::gobject_ptr<GCancellable> cancellable = base::gobject_ptr<GCancellable>::adopt(g_cancellable_new());

  std::string path_of(const std::string& name) const { return image_dir + "/" + name + ".png"; }

  // Writes the image under a name the indicator has not seen yet.
  std::expected<std::string, std::string> store_image(const RgbaImage& image) {
    const std::string name = base::format("{}-{}", icon_stem(id), ++serial);
    if (auto written = write_png(image, path_of(name)); !written) return std::unexpected(written.error());
    return name;
  }

  std::expected<void, std::string> build_indicator() {
    const auto& api = *indicator_api();
    indicator = api.new_with_path(id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                  image_dir.c_str());
    if (!indicator) return std::unexpected("create tray icon: the indicator library refused");
    api.set_title(indicator, tooltip.c_str());
    api.set_label(indicator, label.c_str(), label.c_str());
    api.set_menu(indicator, GTK_MENU(menu));
    if (secondary_target) api.set_secondary_activate_target(indicator, secondary_target);
    api.set_status(indicator, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    if (on_scroll) g_signal_connect(indicator, "scroll-event", G_CALLBACK(&State::on_scroll_event), this);
    return {};
  }

  static void on_scroll_event(AppIndicator*, gint delta, guint direction, gpointer data) {
    auto* state = static_cast<State*>(data);
    if (state->on_scroll) state->on_scroll(delta, static_cast<int>(direction));
  }

  void drop_menu() {
    if (!menu) return;
    if (owns_menu) gtk_widget_destroy(menu);
    g_object_unref(std::exchange(menu, nullptr));
  }

  // Disposing unexports the item and its menu, so that a new indicator can
  // take the same object paths; our reference keeps it from being finalized
  // after that (its dispose cannot run twice).
  void retire_indicator() {
    g_signal_handlers_disconnect_by_data(indicator, this);
    g_object_run_dispose(G_OBJECT(indicator));
    retired_indicators().push_back(std::exchange(indicator, nullptr));
  }

  bool indicator_connected() const {
    gboolean connected = FALSE;
    g_object_get(indicator, "connected", &connected, nullptr);
    return connected;
  }

  void follow_registration() {
    if (!bus) return;  // without a bus the library shows an X11 icon
    look_timer = g_timeout_add_seconds(registration_look_interval_s, &State::on_look_timer, this);
  }

  static gboolean on_look_timer(gpointer data) {
    auto* state = static_cast<State*>(data);
    if (!state->indicator || state->indicator_connected() || --state->looks_left < 0) {
      state->look_timer = 0;
      return G_SOURCE_REMOVE;
    }
    state->ask_whether_a_watcher_is_there();
    return G_SOURCE_CONTINUE;
  }

  struct WatcherQuestion {
    State* state;
    base::gobject_ptr<GCancellable> cancellable;  // cancelled once `state` is gone
  };

  void ask_whether_a_watcher_is_there() {
    g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                           G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable.get(),
                           &State::on_watcher_answer, new WatcherQuestion{this, cancellable});
  }

  static void on_watcher_answer(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<WatcherQuestion> question(static_cast<WatcherQuestion*>(data));
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    gboolean watcher = FALSE;
    if (reply) {
      g_variant_get(reply, "(b)", &watcher);
      g_variant_unref(reply);
    }
    // The answer may have been on its way when the tray went.
    if (g_cancellable_is_cancelled(question->cancellable.get())) return;
    question->state->weigh_look(watcher);
  }

  void weigh_look(bool watcher_there) {
    if (!indicator) return;
    if (!watcher_there || indicator_connected()) {
      stuck_looks = 0;
      return;
    }
    if (++stuck_looks < looks_before_rebuild || rebuilds >= most_rebuilds) return;
    stuck_looks = 0;
    ++rebuilds;
    retire_indicator();
    if (auto built = build_indicator(); !built) g_warning("%s", built.error().c_str());
  }

  ~State() {
    g_cancellable_cancel(cancellable.get());
    if (look_timer) g_source_remove(look_timer);
    // The indicator goes first: it holds the menu and exports it. (It must
    // not be disposed by force: its dispose cannot run twice.)
    if (indicator) {
      g_signal_handlers_disconnect_by_data(indicator, this);
      g_object_unref(indicator);
    }
    drop_menu();
    if (bus) g_object_unref(bus);
    if (!image_dir.empty()) forget_image_dir(image_dir);
  }
};

Tray::Tray(std::unique_ptr<State> state) : state_(std::move(state)) {}
Tray::~Tray() = default;

const std::string& Tray::id() const { return state_->id; }

std::expected<void, std::string> Tray::set_image(const RgbaImage& image) {
  auto name = state_->store_image(image);
  if (!name) return std::unexpected(name.error());
  const std::string previous = state_->icon_name;
  state_->icon_name = *name;
  indicator_api()->set_icon_full(state_->indicator, state_->icon_name.c_str(), state_->tooltip.c_str());
  if (!previous.empty()) g_remove(state_->path_of(previous).c_str());
  return {};
}

void Tray::set_tooltip(const std::string& text) {
  state_->tooltip = text;
  indicator_api()->set_title(state_->indicator, text.c_str());
}

void Tray::set_label(const std::string& text) {
  state_->label = text;
  indicator_api()->set_label(state_->indicator, text.c_str(), text.c_str());
}

void Tray::set_visible(bool visible) {
  state_->visible = visible;
  indicator_api()->set_status(state_->indicator, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
}

void Tray::set_menu(GtkWidget* menu, GtkWidget* secondary_target) {
  GtkWidget* next = menu ? GTK_WIDGET(g_object_ref(menu)) : GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
  const auto& api = *indicator_api();
  api.set_menu(state_->indicator, GTK_MENU(next));
  state_->drop_menu();
  state_->menu = next;
  state_->owns_menu = menu == nullptr;
  state_->secondary_target = secondary_target;
  if (secondary_target) api.set_secondary_activate_target(state_->indicator, secondary_target);
}

std::string Tray::image_path() const { return state_->path_of(state_->icon_name); }

std::expected<void, std::string> tray_library_available() {
  if (const auto& api = indicator_api(); !api) return std::unexpected(api.error());
  return {};
}

std::expected<Tray*, std::string> add_tray(TrayOptions options) {
  const auto& api = indicator_api();
  if (!api) return std::unexpected(api.error());
  if (options.id.empty()) return std::unexpected("create tray icon: empty identifier");
  if (trays().contains(options.id)) return std::unexpected(base::format("create tray icon: {} exists already", options.id));
  if (!gdk_display_get_default()) return std::unexpected("create tray icon: no display");

  auto state = std::make_unique<Tray::State>();
  state->id = options.id;
  state->tooltip = options.tooltip;
  state->on_menu_item = std::make_shared<std::function<void(const std::string&)>>(std::move(options.on_menu_item));

  state->on_scroll = std::move(options.on_scroll);
  if (options.menu_widget) {
    state->menu = GTK_WIDGET(g_object_ref(options.menu_widget));
    state->owns_menu = false;
    state->secondary_target = options.secondary_target_widget;
  } else {
    auto menu = build_menu(options, state->on_menu_item);
    if (!menu) return std::unexpected(menu.error());
    state->menu = menu->menu;
    state->secondary_target = menu->secondary_target;
  }
  state->label = options.label;

  auto dir = make_image_dir();
  if (!dir) return std::unexpected(dir.error());
  state->image_dir = *dir;
  auto first_image = state->store_image(options.image);
  if (!first_image) return std::unexpected(first_image.error());
  state->icon_name = *first_image;

  // With the bus already connected, the indicator's own request for it
  // answers sooner; without a bus it shows an X11 icon.
  state->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (auto built = state->build_indicator(); !built) return std::unexpected(built.error());
  state->follow_registration();

  auto* tray = new Tray(std::move(state));
  trays()[tray->id()].reset(tray);
  return tray;
}

Tray* find_tray(const std::string& id) {
  auto found = trays().find(id);
  return found == trays().end() ? nullptr : found->second.get();
}

void remove_tray(const std::string& id) { trays().erase(id); }

}  // namespace webview
