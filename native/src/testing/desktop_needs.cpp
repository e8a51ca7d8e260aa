#include "testing/desktop_needs.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <thread>

#include "webview/tray.h"

namespace tembrix::testing {
namespace {

// Xvfb refuses connections for a moment when many test processes connect at
// once; GTK may be asked again after a failed start.
bool open_display_within(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!gtk_init_check(nullptr, nullptr)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

}  // namespace

std::optional<std::string> what_this_desktop_lacks(DesktopNeeds needs) {
  const char* display = g_getenv("DISPLAY");
  if (!display || !*display) return "no display";
  if (!open_display_within(std::chrono::seconds(20))) {
    // A display that is named but cannot be opened is a broken test desktop:
    // a fatal failure, so that the test body does not run either.
    [display] { FAIL() << "cannot open display " << display; }();
    return std::string("cannot open display ") + display;
  }
  if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) return "no session bus";
  if (needs == DesktopNeeds::tray) {
    if (auto library = webview::tray_library_available(); !library) return library.error();
  }
  return std::nullopt;
}

}  // namespace tembrix::testing
