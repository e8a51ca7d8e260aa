/*
 * Asks GDK whether its default display is X11, answering false in builds whose GDK lacks that
 * backend.
 */
#include "webview/window_system.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace tembrix::webview {

bool on_x11_display() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display);
#else
  return false;
#endif
}

}  // namespace tembrix::webview
