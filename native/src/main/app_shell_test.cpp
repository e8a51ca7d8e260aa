// The shell on the real application: the WebKit main window, its close rule
// and the page scripts of the tray, run by the engine itself.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>

#include "config/app_config.h"
#include "main/app.h"
#include "main/app_desktop.h"
#include "main/composition.h"
#include "main/startup_context.h"
#include "shell/tray_menu.h"
#include "testing/desktop_lock.h"
#include "testing/desktop_needs.h"
#include "testing/fixtures.h"
#include "testing/main_loop.h"
#include "testing/status_notifier_standin.h"
#include "webview/tray_host.h"

namespace tembrix::main {
namespace {

using testing::DesktopNeeds;
using testing::pump_until;
using testing::ScopedEnv;
using testing::what_this_desktop_lacks;

class AppShell : public ::testing::Test {
 protected:
  testing::DesktopLock desktop_lock;  // first in, last out

  void SetUp() override {
    if (auto lack = what_this_desktop_lacks(DesktopNeeds::display_and_bus)) GTEST_SKIP() << *lack;
    auto context = build_startup_context();
    ASSERT_TRUE(context.has_value()) << context.error();
    app = std::make_unique<App>(std::move(*context));
    auto created = app->create_main_window();
    ASSERT_TRUE(created.has_value()) << created.error();
    window = app->main_window();
  }
  void TearDown() override {
    if (view_handler) g_signal_handler_disconnect(window->view(), view_handler);
  }

  // What a close button sends.
  void request_close() {
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window->gtk_window()))));
    gboolean handled = FALSE;
    g_signal_emit_by_name(window->gtk_window(), "delete-event", event, &handled);
    gdk_event_free(event);
    EXPECT_TRUE(handled) << "the window must never be destroyed";
  }

  // Shows a page as if it came from `origin`; web navigations away from it
  // are recorded and stopped, so nothing goes to the network.
  void show_page_of(const std::string& origin) {
    navigations.clear();
    loaded = false;
    if (!view_handler) {
      view_handler = g_signal_connect(
          window->view(), "decide-policy",
          G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                         gpointer self) -> gboolean {
            if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
            auto* test = static_cast<AppShell*>(self);
            auto* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (!test->loaded || !uri.starts_with("http")) return FALSE;  // the page itself, the boot page
            test->navigations.push_back(uri);
            webkit_policy_decision_ignore(decision);
            return TRUE;
          }),
          this);
      g_signal_connect(window->view(), "load-changed",
                       G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         if (event == WEBKIT_LOAD_FINISHED) static_cast<AppShell*>(self)->loaded = true;
                       }),
                       this);
    }
    webkit_web_view_load_html(window->view(), "<html><body>page</body></html>", (origin + "/dashboard").c_str());
    ASSERT_TRUE(pump_until([&] { return loaded; }));
  }

  // Scripts run in order: once this one has set the title, the ones before
  // it have run.
  void wait_for_scripts() {
    static int round = 0;
    const std::string mark = "done " + std::to_string(++round);
    window->run_script("document.title = '" + mark + "';");
    ASSERT_TRUE(pump_until([&] {
      const char* title = webkit_web_view_get_title(window->view());
      return title && mark == title;
    }));
  }

  ScopedEnv base_env{"TEMBRIX_BASE_URL", "https://example.test"};
  std::unique_ptr<App> app;
  webview::WebWindow* window = nullptr;
  gulong view_handler = 0;
  bool loaded = false;
  std::vector<std::string> navigations;
};

// 8-bit channels: the view keeps its colour in another precision.
std::array<int, 4> channels(const GdkRGBA& c) {
  auto byte = [](double v) { return static_cast<int>(v * 255 + 0.5); };
  return {byte(c.red), byte(c.green), byte(c.blue), byte(c.alpha)};
}

TEST_F(AppShell, TheWindowIsDarkBeforeThePagePaints) {
  GdkRGBA page;
  ASSERT_TRUE(gdk_rgba_parse(&page, config::page_background));
  GdkRGBA view;
  webkit_web_view_get_background_color(window->view(), &view);
  EXPECT_EQ(channels(view), channels(page));

  // The window's own background, as the toolkit will draw it.
  GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(window->gtk_window()));
  GdkRGBA* drawn = nullptr;
  gtk_style_context_get(style, gtk_style_context_get_state(style), GTK_STYLE_PROPERTY_BACKGROUND_COLOR, &drawn,
                        nullptr);
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(channels(*drawn), channels(page));
  gdk_rgba_free(drawn);

  // Popups of the toolkit (a <select>'s list, dialogs) are dark like the
  // pages once the first screen is up (on X11 the variant waits for that).
  window->finish_theme();
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  EXPECT_TRUE(dark);
}

TEST_F(AppShell, ClosingHidesWithATrayHostAndMinimisesWithout) {
  auto monitor = follow_tray_host(*app);
  testing::pump_for(std::chrono::milliseconds(100));
  ASSERT_FALSE(monitor->present()) << "this desktop has a tray host already";
  request_close();
  EXPECT_TRUE(window->visible()) << "without a tray host a hidden window could not come back";

  testing::StatusNotifierStandin host;
  ASSERT_TRUE(pump_until([&] { return monitor->present(); }));
  request_close();
  EXPECT_FALSE(window->visible());

  // "Go to dashboard" brings the same window back.
  shell::handle_menu_item(desktop_of(*app), "dashboard");
  EXPECT_TRUE(window->visible());
}

TEST_F(AppShell, AWindowHiddenWhenTheTrayHostGoesComesBack) {
  auto monitor = follow_tray_host(*app);
  auto host = std::make_unique<testing::StatusNotifierStandin>();
  ASSERT_TRUE(pump_until([&] { return monitor->present(); }));
  request_close();
  ASSERT_FALSE(window->visible());
  host.reset();
  EXPECT_TRUE(pump_until([&] { return window->visible(); }));
}

TEST_F(AppShell, SwitchAndUninstallNavigateOnlyProductPages) {
  show_page_of("https://www." + config::product_domain());
  // The page's navigation reaches the policy check a moment after its script
  // ran, later still on a busy machine: wait for it rather than for the script.
  shell::handle_menu_item(desktop_of(*app), "switch");
  ASSERT_TRUE(pump_until([&] { return navigations.size() == 1; }));
  EXPECT_EQ(navigations, (std::vector<std::string>{"https://example.test/setup?mode=switch"}));

  shell::handle_menu_item(desktop_of(*app), "uninstall");
  ASSERT_TRUE(pump_until([&] { return navigations.size() == 2; }));
  EXPECT_EQ(navigations.back(), "https://example.test/uninstall");

  show_page_of("https://example.test");
  shell::handle_menu_item(desktop_of(*app), "switch");
  shell::handle_menu_item(desktop_of(*app), "uninstall");
  wait_for_scripts();
  EXPECT_TRUE(navigations.empty()) << navigations.front();
}

TEST_F(AppShell, HomeGoesToTheEmbeddedBootPage) {
  show_page_of("https://www." + config::product_domain());
  desktop_of(*app)->load_pages_root();
  EXPECT_TRUE(pump_until([&] { return window->uri() == config::pages_root; })) << window->uri();
}

}  // namespace
}  // namespace tembrix::main
