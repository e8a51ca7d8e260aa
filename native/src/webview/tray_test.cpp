#include "webview/tray.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "base/handle.h"
#include "testing/desktop_lock.h"
#include "testing/desktop_needs.h"
#include "testing/main_loop.h"
#include "testing/status_notifier_standin.h"
#include "webview/tray_host.h"

namespace tembrix::webview {
namespace {

using testing::DesktopNeeds;
using testing::MenuNode;
using testing::NotifierItem;
using testing::off_ui_thread;
using testing::pump_until;
using testing::StatusNotifierStandin;
using testing::what_this_desktop_lacks;

// Builds tightly packed RGBA pixels: side 16 gives 256 pixels, 1024 bytes, exactly what a 16 by 16
// image needs.
std::vector<std::uint8_t> solid(int side, std::array<std::uint8_t, 4> rgba) {
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < side * side; ++i) pixels.insert(pixels.end(), rgba.begin(), rgba.end());
  return pixels;
}

// Reads one pixel back as red, green, blue, alpha. A file that cannot be loaded gives four times
// -1, which no real pixel equals, so the comparison fails cleanly. Rows are found by rowstride
// because GdkPixbuf may pad them: with four channels, pixel (8, 8) starts 8 * rowstride + 32 bytes
// in. Without an alpha channel the pixel counts as opaque.
std::array<int, 4> pixel_of_png(const std::string& path, int x, int y) {
  base::error_ptr error;
  auto pixbuf = base::gobject_ptr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file(path.c_str(), error.out()));
  if (!pixbuf) return {-1, -1, -1, -1};
  const guchar* row = gdk_pixbuf_get_pixels(pixbuf.get()) + y * gdk_pixbuf_get_rowstride(pixbuf.get());
  const int channels = gdk_pixbuf_get_n_channels(pixbuf.get());
  const guchar* p = row + x * channels;
  return {p[0], p[1], p[2], channels == 4 ? p[3] : 255};
}

class TrayTest : public ::testing::Test {
 protected:
  testing::DesktopLock desktop_lock;  // first in, last out

  void SetUp() override {
    if (auto lack = what_this_desktop_lacks(DesktopNeeds::tray)) GTEST_SKIP() << *lack;
  }
  // The icons go while activated_ still exists. Their handlers write to it, and as the later
  // member it would otherwise be destroyed before them.
  void TearDown() override { created_.clear(); }

  webview::TrayOptions options_for(const std::string& id) {
    webview::TrayOptions options;
    options.id = id;
    options.image = {green_, 16, 16};
    options.menu = {webview::MenuEntry::item("one", "One")};
    return options;
  }

  // The fixture keeps the icon and lends out a plain pointer, valid until created_ is cleared; it
  // is null when creation failed, so callers check it. A menu passed in must hold an item "one",
  // because a middle-click target that is not in the menu is refused.
  webview::Tray* add(const std::string& id, std::vector<webview::MenuEntry> menu = {}) {
    webview::TrayOptions options;
    options.id = id;
    options.image = {green_, 16, 16};
    options.tooltip = "First tooltip";
    options.menu = menu.empty() ? std::vector{webview::MenuEntry::item("one", "One"), webview::MenuEntry::separator(),
                                              webview::MenuEntry::item("two", "Two…")}
                                : std::move(menu);
    options.secondary_activate_item = "one";
    options.on_menu_item = [this](const std::string& item) { activated_.push_back(item); };
    auto tray = webview::Tray::create(std::move(options));
    EXPECT_TRUE(tray.has_value()) << tray.error();
    if (!tray) return nullptr;
    created_.push_back(std::move(*tray));
    return created_.back().get();
  }

  // ASSERT macros need a function that returns nothing, so a missing registration is recorded as a
  // failure here and a default item is returned.
  NotifierItem registered(StatusNotifierStandin& host) {
    auto item = host.wait_for_item();
    EXPECT_TRUE(item) << "the item never registered";
    return item.value_or(NotifierItem{});
  }

  std::string property(StatusNotifierStandin& host, const NotifierItem& item, const char* name) {
    return off_ui_thread([&] { return host.string_property(item, name); }).value_or("<none>");
  }

  std::vector<std::uint8_t> green_ = solid(16, {52, 199, 89, 255});
  std::vector<std::uint8_t> red_ = solid(16, {255, 69, 58, 255});
  std::vector<std::unique_ptr<webview::Tray>> created_;
  std::vector<std::string> activated_;
};

TEST_F(TrayTest, RegistersWithTheHostAndExportsIdTitleImageAndMenu) {
  StatusNotifierStandin host;
  auto* tray = add("tray-test-register");
  ASSERT_TRUE(tray);
  const auto item = registered(host);

  EXPECT_EQ(property(host, item, "Id"), "tray-test-register");
  EXPECT_EQ(property(host, item, "Title"), "First tooltip");
  EXPECT_EQ(property(host, item, "Status"), "Active");
  const auto image = property(host, item, "IconThemePath") + "/" + property(host, item, "IconName") + ".png";
  EXPECT_EQ(image, tray->image_path());
  EXPECT_EQ(pixel_of_png(image, 8, 8), (std::array<int, 4>{52, 199, 89, 255}));

  const auto layout = off_ui_thread([&] { return host.menu_layout(item); });
  ASSERT_EQ(layout.size(), 3u);
  EXPECT_EQ(layout[0].label, "One");
  EXPECT_EQ(layout[1].type, "separator");
  EXPECT_EQ(layout[2].label, "Two…");
  for (const auto& node : layout) EXPECT_TRUE(node.visible && node.enabled);
}

TEST_F(TrayTest, ImageTooltipAndLabelChangesReachTheHost) {
  StatusNotifierStandin host;
  auto* tray = add("tray-test-changes");
  ASSERT_TRUE(tray);
  const auto item = registered(host);
  const auto first_image = tray->image_path();

  ASSERT_TRUE(tray->set_image({red_, 16, 16}).has_value());
  tray->set_tooltip("Second tooltip");
  tray->set_label("3");

  const auto name = property(host, item, "IconName");
  const auto image = property(host, item, "IconThemePath") + "/" + name + ".png";
  EXPECT_NE(image, first_image) << "the same name twice is not shown again";
  EXPECT_FALSE(std::filesystem::exists(first_image)) << "the old image stays behind";
  EXPECT_EQ(pixel_of_png(image, 0, 15), (std::array<int, 4>{255, 69, 58, 255}));
  EXPECT_EQ(property(host, item, "Title"), "Second tooltip");
  EXPECT_EQ(property(host, item, "XAyatanaLabel"), "3");

  tray->set_label("");
  EXPECT_EQ(property(host, item, "XAyatanaLabel"), "");
}

TEST_F(TrayTest, ClicksAndMiddleClickReachTheHandlerWithTheItemIdentifier) {
  StatusNotifierStandin host;
  ASSERT_TRUE(add("tray-test-clicks"));
  const auto item = registered(host);
  const auto layout = off_ui_thread([&] { return host.menu_layout(item); });
  ASSERT_EQ(layout.size(), 3u);

  // Index 2 is "Two…", as the separator takes index 1. The host clicks by the id from the layout
  // it read, while the handler hears the identifier given in the options. The middle click below
  // aims at the other entry, so the two routes cannot be confused.
  ASSERT_TRUE(off_ui_thread([&] { return host.click(item, layout[2].id); }));
  ASSERT_TRUE(pump_until([&] { return activated_.size() == 1; }));
  EXPECT_EQ(activated_.back(), "two");

  ASSERT_TRUE(off_ui_thread([&] { return host.secondary_activate(item); }));
  ASSERT_TRUE(pump_until([&] { return activated_.size() == 2; }));
  EXPECT_EQ(activated_.back(), "one");
}

TEST_F(TrayTest, RefusesMalformedRequests) {
  webview::TrayOptions base;
  base.image = {green_, 16, 16};
  base.menu = {webview::MenuEntry::item("a", "A"), webview::MenuEntry::item("a", "Again")};

  auto options = base;
  options.id = "";
  EXPECT_FALSE(webview::Tray::create(options).has_value());

  // Assigning base again drops what the case before had changed.
  options = base;
  options.id = "tray-test-duplicate";
  EXPECT_EQ(webview::Tray::create(options).error(), "create tray menu: duplicate item a");

  options = base;
  options.id = "tray-test-target";
  // Takes out the second "a", so that the missing target is the only thing wrong.
  options.menu.pop_back();
  options.secondary_activate_item = "b";
  EXPECT_EQ(webview::Tray::create(options).error(), "create tray menu: no item b");

  options = base;
  options.id = "tray-test-image";
  options.menu.pop_back();
  // 17 * 16 * 4 asks for 1088 bytes, and green_ has 1024.
  options.image = {green_, 17, 16};
  EXPECT_FALSE(webview::Tray::create(options).has_value());
  EXPECT_TRUE(webview::Tray::create(options_for("tray-test-image")).has_value())
      << "a refused icon leaves its identifier free";

  auto* tray = add("tray-test-taken");
  ASSERT_TRUE(tray);
  options.id = "tray-test-taken";
  // The image fits again and the menu still has its single item, so only the identifier stands in
  // the way.
  options.image = {green_, 16, 16};
  EXPECT_EQ(webview::Tray::create(options).error(), "create tray icon: tray-test-taken exists already");
  // Too many bytes are refused as well: 4 by 4 needs 64, and 1024 are given.
  EXPECT_FALSE(tray->set_image({green_, 4, 4}).has_value());
}

TEST_F(TrayTest, RemovingATrayDeletesItsImages) {
  auto* tray = add("tray-test-remove");
  ASSERT_TRUE(tray);
  // Worked out while the tray exists: clearing created_ destroys it and leaves the pointer
  // dangling.
  const auto dir = std::filesystem::path(tray->image_path()).parent_path();
  ASSERT_TRUE(std::filesystem::exists(dir));
  created_.clear();
  EXPECT_FALSE(std::filesystem::exists(dir));
  EXPECT_TRUE(webview::Tray::create(options_for("tray-test-remove")).has_value()) << "the identifier is free again";
}

class TrayHostTest : public ::testing::Test {
 protected:
  testing::DesktopLock desktop_lock;  // first in, last out

  void SetUp() override {
    if (auto lack = what_this_desktop_lacks(DesktopNeeds::display_and_bus)) GTEST_SKIP() << *lack;
  }
};

TEST_F(TrayHostTest, FollowsAStatusNotifierWatcherAsItComesAndGoes) {
  std::vector<bool> changes;
  webview::TrayHostMonitor monitor([&](bool present) { changes.push_back(present); });
  // The monitor learns of hosts through the main loop, so it gets 200 ms to find one before its
  // absence is believed.
  testing::pump_for(std::chrono::milliseconds(200));
  ASSERT_FALSE(monitor.present()) << "this desktop has a tray host already";

  auto host = std::make_unique<StatusNotifierStandin>();
  ASSERT_TRUE(pump_until([&] { return monitor.present(); }));
  EXPECT_TRUE(monitor.status_notifier_watcher());
  host.reset();
  ASSERT_TRUE(pump_until([&] { return !monitor.present(); }));
  // One notice for each change, and none for the absence at the start.
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST_F(TrayHostTest, SeesAnX11TrayManagerSelection) {
  GdkDisplay* display = gdk_display_get_default();
  ASSERT_FALSE(webview::x11_tray_manager_present());
  // No poll within the test's time: the X server's notice must do it.
  webview::TrayHostMonitor monitor({}, std::chrono::hours(1));

  // Become the tray manager of screen 0 ourselves, as a panel would.
  GtkWidget* invisible = gtk_invisible_new();
  // Realizing creates the window that is to own the selection.
  gtk_widget_realize(invisible);
  GdkAtom selection = gdk_atom_intern("_NET_SYSTEM_TRAY_S0", FALSE);
  ASSERT_TRUE(gdk_selection_owner_set_for_display(display, gtk_widget_get_window(invisible), selection,
                                                  GDK_CURRENT_TIME, FALSE));
  EXPECT_TRUE(pump_until([&] { return monitor.present(); }));
  EXPECT_TRUE(monitor.x11_tray_manager());

  // Destroying the widget destroys its window, and the X server then drops the selection, just as
  // when a panel exits.
  gtk_widget_destroy(invisible);
  EXPECT_TRUE(pump_until([&] { return !monitor.present(); }));
}

}  // namespace
}  // namespace tembrix::webview
