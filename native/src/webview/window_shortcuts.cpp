#include "webview/window_shortcuts.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tembrix::webview {

namespace {

constexpr std::array zoom_steps{0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
// Levels are compared with some slack: WebKit hands back what it was given,
// but a level set by someone else need not be one of the steps.
constexpr double same_level = 0.005;

Shortcut zoom_key(guint keyval) {
  switch (keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:  // "+" without Shift on US-style layouts
    case GDK_KEY_KP_Add: return Shortcut::zoom_in;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:  // "-" with Shift held
    case GDK_KEY_KP_Subtract: return Shortcut::zoom_out;
    case GDK_KEY_0:
    case GDK_KEY_KP_0: return Shortcut::zoom_reset;
    default: return Shortcut::none;
  }
}

struct Watch {
  WebKitWebView* view;  // a child of the watched window: lives as long as the handler
  std::function<void()> close;
};

// On a non-Latin layout Ctrl+W types another letter; as in a browser the key
// in the same place on the first layout counts.
guint keyval_on_first_layout(const GdkEventKey* event) {
  guint keyval = 0;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
  if (!gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, GdkModifierType(event->state), 0, &keyval,
                                           nullptr, nullptr, nullptr))
    return 0;
  return keyval;
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  const auto modifiers = GdkModifierType(event->state);
  Shortcut shortcut = shortcut_for(event->keyval, modifiers);
  if (shortcut == Shortcut::none && event->window) shortcut = shortcut_for(keyval_on_first_layout(event), modifiers);
  switch (shortcut) {
    case Shortcut::none: return FALSE;  // the page's key
    case Shortcut::close:
      if (watch->close) watch->close();
      return TRUE;
    case Shortcut::zoom_in:
    case Shortcut::zoom_out:
    case Shortcut::zoom_reset:
      webkit_web_view_set_zoom_level(watch->view, zoom_after(shortcut, webkit_web_view_get_zoom_level(watch->view)));
      return TRUE;
  }
  return FALSE;
}

}  // namespace

Shortcut shortcut_for(guint keyval, GdkModifierType modifiers) {
  constexpr auto others = GdkModifierType(GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK);
  if (!(modifiers & GDK_CONTROL_MASK) || (modifiers & others)) return Shortcut::none;
  if (gdk_keyval_to_lower(keyval) == GDK_KEY_w) return (modifiers & GDK_SHIFT_MASK) ? Shortcut::none : Shortcut::close;
  return zoom_key(keyval);
}

double zoom_after(Shortcut shortcut, double level) {
  switch (shortcut) {
    case Shortcut::zoom_in:
      for (double step : zoom_steps)
        if (step > level + same_level) return step;
      return std::max(level, zoom_steps.back());
    case Shortcut::zoom_out:
      for (auto step = zoom_steps.rbegin(); step != zoom_steps.rend(); ++step)
        if (*step < level - same_level) return *step;
      return std::min(level, zoom_steps.front());
    case Shortcut::zoom_reset: return 1.0;
    case Shortcut::none:
    case Shortcut::close: break;
  }
  return level;
}

void watch_window_shortcuts(GtkWidget* window, WebKitWebView* view, std::function<void()> close) {
  auto* watch = new Watch{view, std::move(close)};
  // Connected before the window's own handler, which hands keys to the page.
  g_signal_connect_data(
      window, "key-press-event", G_CALLBACK(on_key_press), watch,
      [](gpointer data, GClosure*) { delete static_cast<Watch*>(data); }, GConnectFlags(0));
}

}  // namespace tembrix::webview
