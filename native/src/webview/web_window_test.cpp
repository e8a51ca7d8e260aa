// The web window on the real toolkit: its page keeps the minimum size
// whatever the window is asked to shrink to, it can start unshown, and its
// bridge calls end on the page whoever lets go of them.

#include "webview/web_window.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "testing/desktop_lock.h"
#include "testing/desktop_needs.h"
#include "testing/main_loop.h"

namespace tembrix::webview {
namespace {

using testing::DesktopNeeds;
using testing::pump_until;

class WebWindowTest : public ::testing::Test {
 protected:
  testing::DesktopLock desktop_lock;  // first in, last out

  void SetUp() override {
    if (auto lack = testing::what_this_desktop_lacks(DesktopNeeds::display_and_bus)) GTEST_SKIP() << *lack;
  }

  std::unique_ptr<webview::WebWindow> open(bool hidden, webview::WindowHooks hooks = {}) {
    webview::WindowOptions options;
    options.title = "web window test";
    options.width = 900;
    options.height = 700;
    options.min_width = 720;
    options.min_height = 520;
    options.start_uri = "about:blank";
    options.start_hidden = hidden;
    auto window = webview::WebWindow::create(std::move(options), std::move(hooks));
    EXPECT_TRUE(window.has_value()) << window.error();
    return window ? std::move(*window) : nullptr;
  }
};

TEST_F(WebWindowTest, ThePageKeepsItsMinimumSizeWhenTheWindowIsShrunk) {
  auto window = open(false);
  ASSERT_TRUE(window);
  GtkWidget* view = GTK_WIDGET(window->view());
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_allocated_width(view) >= 900; }));
  gtk_window_resize(window->gtk_window(), 200, 150);
  testing::pump_for(std::chrono::milliseconds(300));
  EXPECT_GE(gtk_widget_get_allocated_width(view), 720);
  EXPECT_GE(gtk_widget_get_allocated_height(view), 520);
  int minimum = 0, natural = 0;
  gtk_widget_get_preferred_width(view, &minimum, &natural);
  EXPECT_EQ(minimum, 720) << "held by the page itself, not by the frame";
}

TEST_F(WebWindowTest, AHiddenStartShowsNothingUntilShown) {
  auto window = open(true);
  ASSERT_TRUE(window);
  testing::pump_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(window->visible());
  EXPECT_FALSE(gtk_widget_get_mapped(GTK_WIDGET(window->gtk_window())));
  window->show();
  EXPECT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window->gtk_window())); }));
}

// A background command answers on the UI thread, but the worker that ran it
// may let go of the call last; a call let go of unanswered there still ends
// on the page, and one answered first keeps its answer.
TEST_F(WebWindowTest, ACallLetGoOfOnAWorkerStillEndsOnThePage) {
  std::vector<Responder> kept;
  std::vector<std::string> origins;
  webview::WindowHooks hooks;
  hooks.ipc = [&](IpcRequest request, Responder responder) {
    origins.push_back(request.origin);
    kept.push_back(std::move(responder));
  };
  auto window = open(true, std::move(hooks));
  ASSERT_TRUE(window);
  ASSERT_TRUE(pump_until([&] { return !window->uri().empty(); }));
  testing::pump_for(std::chrono::milliseconds(200));
  window->run_script(R"(Promise.all(["dropped", "answered"].map((c) => __DESKTOP__.core.invoke(c).then(
      (v) => "resolved " + JSON.stringify(v), (e) => String(e)))).then((r) => { document.title = r.join("; "); }))");
  ASSERT_TRUE(pump_until([&] { return kept.size() == 2; }));
  kept[1].resolve("fine", true);
  std::thread([last = std::move(kept)] {}).join();
  kept.clear();
  ASSERT_TRUE(pump_until([&] {
    return webkit_web_view_get_title(window->view()) != nullptr && *webkit_web_view_get_title(window->view()) != '\0';
  }));
  EXPECT_STREQ(webkit_web_view_get_title(window->view()),
               "Command dropped got no answer: no answer; resolved \"fine\"");
  // about:blank has an opaque origin, and the relay says so.
  EXPECT_EQ(origins, (std::vector<std::string>{"null", "null"}));
}

}  // namespace
}  // namespace tembrix::webview
