/*
 * Keeps two facts up to date, whether a watcher owns its name on the session bus and whether an
 * X11 selection has an owner, and reports when their combination changes. The constructor looks at
 * X11 at once, while the bus answers later through the main loop. Bus callbacks, the selection
 * signal and the fallback timer write one shared State and then call its update, which decides who
 * is told. Each registration holds its own reference to that State, so it outlasts the monitor if
 * GLib lets go late.
 */
#include "webview/tray_host.h"

#include <dlfcn.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <utility>
#include <vector>

#include "base/format.h"

namespace tembrix::webview {
namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";

#ifdef GDK_WINDOWING_X11
// Xlib is loaded by GDK whenever the display is X11; taking the one call we
// need from it spares the program a link to libX11 of its own.
using GetSelectionOwner = decltype(&XGetSelectionOwner);
GetSelectionOwner selection_owner_call() {
  // Looked up once and remembered, null included. RTLD_NOLOAD yields a handle only if the library
  // is already in the process, and the handle stays open so that the function pointer stays valid.
  static const GetSelectionOwner call = [] {
    void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    return xlib ? reinterpret_cast<GetSelectionOwner>(dlsym(xlib, "XGetSelectionOwner")) : nullptr;
  }();
  return call;
}
#endif

}  // namespace

bool x11_tray_manager_present() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  auto get_owner = selection_owner_call();
  if (!get_owner) return false;
  const int screen = gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display));
  // The selection is named by screen number, so screen 0 gives _NET_SYSTEM_TRAY_S0.
  const std::string selection = base::format("_NET_SYSTEM_TRAY_S{}", screen);
  const Atom atom = gdk_x11_get_xatom_by_name_for_display(display, selection.c_str());
  return get_owner(gdk_x11_display_get_xdisplay(display), atom) != None;
#else
  return false;
#endif
}

struct TrayHostMonitor::State {
  std::function<void(bool)> on_change;
  bool watcher = false;
  bool x11 = false;
  // The last answer given to on_change, or the starting one; update compares against it.
  bool reported = false;
  bool known = false;  // the bus answered about the watcher
  std::vector<std::function<void(bool)>> waiting_for_answer;
  guint watch_id = 0;
  // Zero unless polling; this timer and owner_change_id are alternatives, never both set.
  guint poll_id = 0;
  GtkClipboard* tray_selection = nullptr;  // GTK's, for the display's life
  gulong owner_change_id = 0;

  bool present() const { return watcher || x11; }

  void update() {
    // The list is emptied before its functions run, so each is called once even if one leads back
    // here. They hear the answer before on_change does.
    if (known)
      for (auto& fn : std::exchange(waiting_for_answer, {})) fn(present());
    // Only the combined answer counts: when a watcher comes while the X11 tray is already there,
    // present stays true and on_change is not called.
    if (present() == reported) return;
    reported = present();
    if (on_change) on_change(reported);
  }
};

namespace {

using StateRef = std::shared_ptr<TrayHostMonitor::State>;

StateRef& state_of(gpointer data) { return *static_cast<StateRef*>(data); }
void free_state_ref(gpointer data) { delete static_cast<StateRef*>(data); }

void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  state_of(data)->watcher = true;
  state_of(data)->known = true;
  state_of(data)->update();
}

void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
  state_of(data)->watcher = false;
  state_of(data)->known = true;
  state_of(data)->update();
}

void look_at_x11_tray(gpointer data) {
  state_of(data)->x11 = x11_tray_manager_present();
  state_of(data)->update();
}

gboolean poll_x11(gpointer data) {
  look_at_x11_tray(data);
  // Never ends itself, so poll_id stays valid until the destructor removes it.
  return G_SOURCE_CONTINUE;
}

void on_tray_selection_owner_change(GtkClipboard*, GdkEvent*, gpointer data) { look_at_x11_tray(data); }

#ifdef GDK_WINDOWING_X11
// The X server tells of a new owner of the tray selection (XFixes), and of
// none when the owner goes, as GTK's clipboards hear of theirs: no poll.
bool follow_tray_selection(const StateRef& state) {
  GdkDisplay* display = gdk_display_get_default();
  // False sends the constructor to polling, also on a display that is not X11, where each look
  // simply answers false.
  if (!display || !GDK_IS_X11_DISPLAY(display) || !gdk_display_supports_selection_notification(display)) return false;
  const int screen = gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display));
  const GdkAtom selection = gdk_atom_intern(base::format("_NET_SYSTEM_TRAY_S{}", screen).c_str(), FALSE);
  if (!gdk_display_request_selection_notification(display, selection)) return false;
  state->tray_selection = gtk_clipboard_get_for_display(display, selection);
  state->owner_change_id = g_signal_connect_data(
      state->tray_selection, "owner-change", G_CALLBACK(on_tray_selection_owner_change), new StateRef(state),
      [](gpointer data, GClosure*) { free_state_ref(data); }, GConnectFlags{});
  return true;
}
#else
bool follow_tray_selection(const StateRef&) { return false; }
#endif

}  // namespace

TrayHostMonitor::TrayHostMonitor(std::function<void(bool present)> on_change, std::chrono::milliseconds x11_poll)
    : state_(std::make_shared<State>()) {
  state_->x11 = x11_tray_manager_present();
  // Recorded before on_change is stored, so the X11 answer at the start is not announced as a
  // change. A watcher already on the bus is announced once the bus answers, unless X11 had made
  // the answer true.
  state_->reported = state_->present();
  state_->on_change = std::move(on_change);
  state_->watch_id = g_bus_watch_name(G_BUS_TYPE_SESSION, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                      on_watcher_appeared, on_watcher_vanished, new StateRef(state_), free_state_ref);
  if (!follow_tray_selection(state_))
    state_->poll_id = g_timeout_add_full(G_PRIORITY_LOW, static_cast<guint>(x11_poll.count()), poll_x11,
                                         new StateRef(state_), free_state_ref);
}

TrayHostMonitor::~TrayHostMonitor() {
  // Late callbacks may still hold the state; they must not reach the owner.
  state_->on_change = nullptr;
  // Functions still waiting for the bus are dropped without being called.
  state_->waiting_for_answer.clear();
  g_bus_unwatch_name(state_->watch_id);
  if (state_->poll_id) g_source_remove(state_->poll_id);
  if (state_->owner_change_id) g_signal_handler_disconnect(state_->tray_selection, state_->owner_change_id);
}

bool TrayHostMonitor::present() const { return state_->present(); }

void TrayHostMonitor::when_known(std::function<void(bool present)> fn) {
  if (state_->known)
    fn(state_->present());
  else
    state_->waiting_for_answer.push_back(std::move(fn));
}
bool TrayHostMonitor::status_notifier_watcher() const { return state_->watcher; }
bool TrayHostMonitor::x11_tray_manager() const { return state_->x11; }

}  // namespace tembrix::webview
