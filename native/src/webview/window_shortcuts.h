#pragma once
// The window's own keys, as a browser window has them: Ctrl+W closes it (the
// same request as the window manager's close button) and Ctrl+plus, Ctrl+minus
// and Ctrl+0 zoom the page. Which key means what and the zoom steps are pure;
// `watch_window_shortcuts` is the one effect.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

namespace tembrix::webview {

enum class Shortcut { none, close, zoom_in, zoom_out, zoom_reset };

// What a key press means. Lock keys do not matter. Shift does not matter to the
// zoom keys, since many layouts need it to type "+" or "0", but Ctrl+Shift+W is
// not Ctrl+W. Any other modifier (Alt, Super) makes it no shortcut.
Shortcut shortcut_for(guint keyval, GdkModifierType modifiers);

// The zoom level after a zoom shortcut: the next of the usual browser steps
// between 50% and 300%, or 100% for a reset. Other shortcuts keep `level`.
double zoom_after(Shortcut shortcut, double level);

// Acts on the shortcuts pressed in `window` before the page sees the key;
// `close` runs for Ctrl+W, the zoom applies to `view`.
void watch_window_shortcuts(GtkWidget* window, WebKitWebView* view, std::function<void()> close);

}  // namespace tembrix::webview
