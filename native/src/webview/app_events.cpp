/*
 * Turns GTK property notifications into messages for the page. A name resolves to an AppEvent,
 * watch() connects the matching "notify::" signal with the object itself as user data, and the
 * static handler then reads the current state and emits it on that event's channel. The theme goes
 * out as a plain string, the other two as an object with one boolean.
 */
#include "webview/app_events.h"

#include <gtk/gtk.h>

#include "webview/facilities.h"
#include "webview/web_window.h"
#include "webview/window_state.h"

namespace tembrix::webview {

std::optional<AppEvent> app_event_named(std::string_view name) {
  if (name == "theme") return AppEvent::theme;
  if (name == "focus") return AppEvent::focus;
  if (name == "visibility") return AppEvent::visibility;
  return std::nullopt;
}

std::string app_event_channel(AppEvent event) {
  switch (event) {
    case AppEvent::theme: return "tembrix://app/theme";
    case AppEvent::focus: return "tembrix://app/focus";
    case AppEvent::visibility: return "tembrix://app/visibility";
  }
  return "";
}

AppEvents::AppEvents(Facilities& facilities) : facilities_(facilities) {}

AppEvents::~AppEvents() {
  // The handlers hold a raw pointer to this object, so they are disconnected by that pointer
  // before it goes.
  if (GtkSettings* settings = gtk_settings_get_default()) g_signal_handlers_disconnect_by_data(settings, this);
  if (auto* window = facilities_.window()) g_signal_handlers_disconnect_by_data(window->gtk_window(), this);
}

void AppEvents::watch(AppEvent event) {
  WebWindow* window = facilities_.window();
  // Returns before any flag is set, so a later call can still start the watch once there is a
  // window.
  if (!window) return;
  GtkWindow* gtk = window->gtk_window();
  switch (event) {
    case AppEvent::theme:
      // The flag keeps a second call from connecting again, which would emit each change twice.
      if (std::exchange(theme_, true)) return;
      if (GtkSettings* settings = gtk_settings_get_default()) {
        // Read before connecting, so that the first notification is compared with the theme in
        // force now.
        last_theme_ = desktop_theme();
        g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_theme), this);
      }
      return;
    case AppEvent::focus:
      if (std::exchange(focus_, true)) return;
      g_signal_connect(gtk, "notify::is-active", G_CALLBACK(on_focus), this);
      return;
    case AppEvent::visibility:
      if (std::exchange(visibility_, true)) return;
      g_signal_connect(gtk, "notify::visible", G_CALLBACK(on_visibility), this);
      return;
  }
}

void AppEvents::on_theme(void*, void*, AppEvents* self) {
  std::string theme = desktop_theme();
  // A notification that leaves desktop_theme() unchanged is not passed on.
  if (theme == self->last_theme_) return;
  self->last_theme_ = theme;
  self->facilities_.emit_to_page({}, app_event_channel(AppEvent::theme), theme);
}

void AppEvents::on_focus(void* window, void*, AppEvents* self) {
  const bool focused = gtk_window_is_active(GTK_WINDOW(window));
  self->facilities_.emit_to_page({}, app_event_channel(AppEvent::focus), ordered_json{{"focused", focused}});
}

void AppEvents::on_visibility(void* window, void*, AppEvents* self) {
  const bool visible = gtk_widget_get_visible(GTK_WIDGET(window));
  self->facilities_.emit_to_page({}, app_event_channel(AppEvent::visibility), ordered_json{{"visible", visible}});
}

}  // namespace tembrix::webview
