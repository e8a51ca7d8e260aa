// The icon must reach a tray watcher even when the indicator library loses
// its start-up race: its lookup of the watcher answers before its request for
// a bus connection does. That order is rare and depends on load, so this test
// makes it certain: it stands between the library and GIO for those two
// calls and holds the bus request back until the watcher lookup has answered.

#include <dlfcn.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "testing/desktop_lock.h"
#include "testing/desktop_needs.h"
#include "testing/main_loop.h"
#include "testing/status_notifier_standin.h"
#include "webview/tray.h"

namespace {

// The arguments of one g_bus_get call, kept as they came so that the same call can be made later.
// No reference is taken on the pointers: they belong to the library and must still be valid when
// the request is sent.
struct HeldBusRequest {
  GBusType type;
  GCancellable* cancellable;
  GAsyncReadyCallback callback;
  gpointer data;
};

// Touched on the UI thread only, as the library runs there.
bool hold_next_library_bus_request = false;
// One-shot, like the flag above: the first matching call clears it, so later calls, such as those
// for a rebuilt indicator, go straight to GIO.
bool follow_next_library_watch = false;
std::optional<HeldBusRequest> held_request;
GBusNameAppearedCallback library_watcher_appeared = nullptr;
// Written when the watcher's answer arrives: true if the bus request was still waiting at that
// moment.
bool watcher_appeared_while_held = false;

// Tells the library's calls from others by the callback they hand over: dladdr finds the shared
// object the function lies in, and its file name must contain "appindicator". A null callback, or
// an address in no loaded object, gives false.
bool from_indicator_library(const void* function) {
  Dl_info info;
  return function && dladdr(function, &info) && info.dli_fname && std::strstr(info.dli_fname, "appindicator");
}

// RTLD_NEXT looks past this program's own definition to the next one, GIO's. Calling the function
// by its plain name would land in the replacement below and recurse without end.
template <class Function>
Function gio_definition(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Makes the held call, or does nothing when none is held. The slot is emptied before the call goes
// out, so one request is never sent twice.
void send_held_request() {
  if (!held_request) return;
  const auto request = *held_request;
  held_request.reset();
  gio_definition<decltype(&g_bus_get)>("g_bus_get")(request.type, request.cancellable, request.callback, request.data);
}

// Takes the place of the library's callback and passes the library's data pointer on unchanged.
// The order matters: note whether the request is waiting, let the library handle the watcher while
// it still has no answer about the bus, and only then send the request.
void watcher_appeared_then_release(GDBusConnection* connection, const gchar* name, const gchar* owner, gpointer data) {
  watcher_appeared_while_held = held_request.has_value();
  library_watcher_appeared(connection, name, owner, data);
  send_held_request();
}

}  // namespace

// Defined in the test program, this is found before GIO's function of the same name. Holding a
// call back breaks no promise, as the caller learns the result only through its callback.
extern "C" void g_bus_get(GBusType type, GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  if (hold_next_library_bus_request && from_indicator_library(reinterpret_cast<const void*>(callback))) {
    hold_next_library_bus_request = false;
    held_request = HeldBusRequest{type, cancellable, callback, data};
    return;
  }
  gio_definition<decltype(&g_bus_get)>("g_bus_get")(type, cancellable, callback, data);
}

extern "C" guint g_bus_watch_name(GBusType type, const gchar* name, GBusNameWatcherFlags flags,
                                  GBusNameAppearedCallback appeared, GBusNameVanishedCallback vanished, gpointer data,
                                  GDestroyNotify destroy) {
  // A watch on the same name whose callback lies outside the library, such as TrayRegistration's,
  // passes through untouched.
  if (from_indicator_library(reinterpret_cast<const void*>(appeared)) &&
      g_strcmp0(name, "org.kde.StatusNotifierWatcher") == 0 && follow_next_library_watch) {
    follow_next_library_watch = false;
    library_watcher_appeared = appeared;
    appeared = watcher_appeared_then_release;
  }
  return gio_definition<decltype(&g_bus_watch_name)>("g_bus_watch_name")(type, name, flags, appeared, vanished, data,
                                                                         destroy);
}

namespace tembrix::webview {
namespace {

using testing::DesktopNeeds;
using testing::off_ui_thread;
using testing::pump_until;
using testing::what_this_desktop_lacks;

TEST(TrayRegistration, AnIconThatLostTheLibrarysStartUpRaceIsBuiltAgainAndRegisters) {
  testing::DesktopLock desktop_lock;
  if (auto lack = what_this_desktop_lacks(DesktopNeeds::tray)) GTEST_SKIP() << *lack;
  testing::StatusNotifierStandin host;

  const std::vector<std::uint8_t> green(16 * 16 * 4, 200);
  webview::TrayOptions options;
  options.id = "tray-test-race";
  options.image = {green, 16, 16};
  options.tooltip = "Race tooltip";
  options.label = "7";
  options.menu = {webview::MenuEntry::item("one", "One"), webview::MenuEntry::item("two", "Two")};
  options.secondary_activate_item = "two";
  std::vector<std::string> activated;
  options.on_menu_item = [&](const std::string& id) { activated.push_back(id); };

  hold_next_library_bus_request = follow_next_library_watch = true;
  auto tray = webview::Tray::create(std::move(options));
  ASSERT_TRUE(tray.has_value()) << tray.error();
  // The slot is also empty before anything has happened, so the first condition makes sure the
  // library's watch was seen at all.
  ASSERT_TRUE(pump_until([&] { return library_watcher_appeared && !held_request; }));
  ASSERT_TRUE(watcher_appeared_while_held) << "the test did not bring about the losing order";

  const auto registered = host.wait_for_item();
  ASSERT_TRUE(registered) << "the icon never registered";
  const auto item = *registered;
  auto property = [&](const char* name) {
    return off_ui_thread([&] { return host.string_property(item, name); }).value_or("<none>");
  };
  EXPECT_EQ(property("Id"), "tray-test-race");
  EXPECT_EQ(property("Title"), "Race tooltip");
  EXPECT_EQ(property("XAyatanaLabel"), "7");
  EXPECT_EQ(property("IconThemePath") + "/" + property("IconName") + ".png", (*tray)->image_path());

  const auto layout = off_ui_thread([&] { return host.menu_layout(item); });
  ASSERT_EQ(layout.size(), 2u);
  EXPECT_EQ(layout[0].label, "One");
  ASSERT_TRUE(off_ui_thread([&] { return host.click(item, layout[0].id); }));
  ASSERT_TRUE(off_ui_thread([&] { return host.secondary_activate(item); }));
  ASSERT_TRUE(pump_until([&] { return activated.size() == 2; }));
  EXPECT_EQ(activated, (std::vector<std::string>{"one", "two"}));

  // The rebuilt icon follows later changes.
  (*tray)->set_tooltip("Later tooltip");
  EXPECT_EQ(property("Title"), "Later tooltip");
  tray->reset();
}

}  // namespace
}  // namespace tembrix::webview
