#include "webview/tray.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/handle.h"
#include "webview/indicator_library.h"
#include "webview/tray_image_dir.h"
#include "webview/tray_registration.h"
#include "webview/window_system.h"

namespace tembrix::webview {
namespace {

// The identifiers of the living icons: the library exports each under an
// object path made from it, so two icons may not share one.
std::set<std::string>& ids_in_use() {
  static auto* ids = new std::set<std::string>;
  return *ids;
}

// Icon names end up in file names and in the host's icon lookup.
std::string icon_stem(const std::string& id) {
  std::string stem;
  for (char c : id) stem += g_ascii_isalnum(c) || c == '-' || c == '_' ? c : '_';
  return stem.empty() ? "tray" : stem;
}

// Without a tray watcher the indicator library falls back to an X11 tray
// icon. Elsewhere (Wayland) that fallback has no tray widget, and every icon
// change would end in GTK's assertions; there the indicator lives only while
// a watcher is on the bus.
bool x11_fallback_possible() { return on_x11_display(); }

// Indicators given up on. The library holds a reference to a stuck one that
// it never drops, so they can never be finalized; kept here, in reach.
std::vector<AppIndicator*>& retired_indicators() {
  static auto* retired = new std::vector<AppIndicator*>;
  return *retired;
}

}  // namespace

struct Tray::State {
  std::string id;
  TrayImageDir image_dir;
  std::string icon_name;
  unsigned serial = 0;
  std::string tooltip;
  std::string label;
  base::gobject_ptr<GDBusConnection> bus;  // may be absent
  AppIndicator* indicator = nullptr;       // our reference
  PopupMenu menu;                          // the tray's own, unless one is lent
  base::gobject_ptr<GtkWidget> lent_menu;  // left to its owner to destroy
  GtkWidget* lent_secondary_target = nullptr;
  bool visible = true;
  std::function<void(int, int)> on_scroll;
  MenuHandler on_menu_item;
  std::optional<TrayRegistration> registration;
  guint watcher_watch = 0;  // only where the library has no fallback
  bool holds_id = false;

  std::string path_of(const std::string& name) const { return image_dir.path() + "/" + name + ".png"; }

  GtkWidget* shown_menu() const { return lent_menu ? lent_menu.get() : menu.menu(); }
  GtkWidget* shown_secondary_target() const { return lent_menu ? lent_secondary_target : menu.secondary_target(); }

  static void on_scroll_event(AppIndicator*, gint delta, guint direction, gpointer data) {
    auto* state = static_cast<State*>(data);
    if (state->on_scroll) state->on_scroll(delta, static_cast<int>(direction));
  }

  // Writes the image under a name the indicator has not seen yet.
  std::expected<std::string, std::string> store_image(const RgbaImage& image) {
    const std::string name = base::format("{}-{}", icon_stem(id), ++serial);
    if (auto written = write_png(image, path_of(name)); !written) return std::unexpected(written.error());
    return name;
  }

  std::expected<void, std::string> build_indicator() {
    const auto& api = *indicator_api();
    indicator = api.new_with_path(id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                  image_dir.path().c_str());
    if (!indicator) return std::unexpected("create tray icon: the indicator library refused");
    api.set_title(indicator, tooltip.c_str());
    api.set_label(indicator, label.c_str(), label.c_str());
    api.set_menu(indicator, GTK_MENU(shown_menu()));
    if (shown_secondary_target()) api.set_secondary_activate_target(indicator, shown_secondary_target());
    api.set_status(indicator, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    if (on_scroll) g_signal_connect(indicator, "scroll-event", G_CALLBACK(&State::on_scroll_event), this);
    return {};
  }

  // Disposing unexports the item and its menu, so that a new indicator can
  // take the same object paths; our reference keeps it from being finalized
  // after that (its dispose cannot run twice).
  void retire_indicator() {
    g_signal_handlers_disconnect_by_data(indicator, this);
    g_object_run_dispose(G_OBJECT(indicator));
    retired_indicators().push_back(std::exchange(indicator, nullptr));
  }

  void rebuild_indicator() {
    retire_indicator();
    if (auto built = build_indicator(); !built) g_message("%s", built.error().c_str());
  }

  void follow_registration() {
    registration.reset();
    registration.emplace(id, bus,
                         RegistrationHooks{
                             .indicator = [this] { return indicator; },
                             .rebuild = [this] { rebuild_indicator(); },
                         });
  }

  // Builds the indicator when a watcher comes and retires it when the watcher
  // goes, before the library falls back.
  void build_only_while_a_watcher_is_there() {
    watcher_watch =
        g_bus_watch_name_on_connection(bus.get(), tray_watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       &State::on_watcher_appeared, &State::on_watcher_vanished, this, nullptr);
  }

  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* state = static_cast<State*>(data);
    if (state->indicator) return;
    g_debug("tray watcher there: showing tray icon %s", state->id.c_str());
    if (auto built = state->build_indicator(); !built) {
      g_message("%s", built.error().c_str());
      return;
    }
    state->follow_registration();
  }

  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* state = static_cast<State*>(data);
    if (!state->indicator) {
      g_debug("no tray watcher: tray icon %s waits for one", state->id.c_str());
      return;
    }
    g_debug("tray watcher gone: tray icon %s waits for the next one", state->id.c_str());
    state->registration.reset();
    state->retire_indicator();
  }

  ~State() {
    if (watcher_watch) g_bus_unwatch_name(watcher_watch);
    registration.reset();
    // The indicator goes first: it holds the menu and exports it. (It must
    // not be disposed by force: its dispose cannot run twice.)
    if (indicator) {
      g_signal_handlers_disconnect_by_data(indicator, this);
      g_object_unref(indicator);
    }
    menu = PopupMenu();
    lent_menu = {};
    bus = {};
    image_dir = TrayImageDir();
    if (holds_id) ids_in_use().erase(id);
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
  if (state_->indicator)
    indicator_api()->set_icon_full(state_->indicator, state_->icon_name.c_str(), state_->tooltip.c_str());
  if (!previous.empty()) g_remove(state_->path_of(previous).c_str());
  return {};
}

void Tray::set_tooltip(const std::string& text) {
  state_->tooltip = text;
  if (state_->indicator) indicator_api()->set_title(state_->indicator, text.c_str());
}

void Tray::set_label(const std::string& text) {
  state_->label = text;
  if (state_->indicator) indicator_api()->set_label(state_->indicator, text.c_str(), text.c_str());
}

void Tray::set_visible(bool visible) {
  state_->visible = visible;
  if (state_->indicator)
    indicator_api()->set_status(state_->indicator,
                                visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
}

void Tray::set_menu(GtkWidget* menu, GtkWidget* secondary_target) {
  // The indicator lets go of the old menu before it goes.
  auto next_lent = base::gobject_ptr<GtkWidget>::ref(menu);
  PopupMenu next_own;
  if (!menu) {
    auto empty = PopupMenu::build({}, "", state_->on_menu_item);
    if (empty) next_own = std::move(*empty);
  }
  GtkWidget* shown = menu ? menu : next_own.menu();
  if (state_->indicator) {
    const auto& api = *indicator_api();
    api.set_menu(state_->indicator, GTK_MENU(shown));
    // None takes the old one back: the middle click would still reach it.
    api.set_secondary_activate_target(state_->indicator, secondary_target);
  }
  state_->menu = std::move(next_own);
  state_->lent_menu = std::move(next_lent);
  state_->lent_secondary_target = menu ? secondary_target : nullptr;
}

std::string Tray::image_path() const { return state_->path_of(state_->icon_name); }

std::expected<void, std::string> tray_library_available() {
  if (const auto& api = indicator_api(); !api) return std::unexpected(api.error());
  return {};
}

std::expected<std::unique_ptr<Tray>, std::string> Tray::create(TrayOptions options) {
  const auto& api = indicator_api();
  if (!api) return std::unexpected(api.error());
  if (options.id.empty()) return std::unexpected("create tray icon: empty identifier");
  if (ids_in_use().contains(options.id))
    return std::unexpected(base::format("create tray icon: {} exists already", options.id));
  if (!gdk_display_get_default()) return std::unexpected("create tray icon: no display");

  auto state = std::make_unique<Tray::State>();
  state->id = options.id;
  state->tooltip = options.tooltip;
  state->on_menu_item = std::make_shared<std::function<void(const std::string&)>>(std::move(options.on_menu_item));

  state->on_scroll = std::move(options.on_scroll);
  if (options.menu_widget) {
    state->lent_menu = base::gobject_ptr<GtkWidget>::ref(options.menu_widget);
    state->lent_secondary_target = options.secondary_target_widget;
  } else {
    auto menu = PopupMenu::build(options.menu, options.secondary_activate_item, state->on_menu_item);
    if (!menu) return std::unexpected(menu.error());
    state->menu = std::move(*menu);
  }
  state->label = options.label;

  auto dir = TrayImageDir::create();
  if (!dir) return std::unexpected(dir.error());
  state->image_dir = std::move(*dir);
  auto first_image = state->store_image(options.image);
  if (!first_image) return std::unexpected(first_image.error());
  state->icon_name = *first_image;

  // With the bus already connected, the indicator's own request for it
  // answers sooner; without a bus it shows an X11 icon.
  state->bus = base::gobject_ptr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!x11_fallback_possible() && state->bus) {
    state->build_only_while_a_watcher_is_there();
  } else {
    if (auto built = state->build_indicator(); !built) return std::unexpected(built.error());
    state->follow_registration();
  }
  ids_in_use().insert(state->id);
  state->holds_id = true;
  return std::unique_ptr<Tray>(new Tray(std::move(state)));
}

}  // namespace tembrix::webview
