// The web window on the real toolkit: its page keeps the minimum size
// whatever the window is asked to shrink to, it can start unshown, and its
// bridge requests end on the UI thread.

#include "webview/web_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "testing/desktop_lock.h"
#include "testing/desktop_needs.h"
#include "testing/main_loop.h"

namespace tembrix::webview {
namespace {

using testing::DesktopNeeds;
using testing::pump_until;

// Where each bridge request object met its end: WebKit's objects may die on
// the UI thread only.
std::atomic<int> requests_finalized{0};
std::atomic<int> requests_finalized_elsewhere{0};
std::thread::id ui_thread_id;
void (*webkit_request_finalize)(GObject*) = nullptr;

void noting_request_finalize(GObject* object) {
  ++requests_finalized;
  if (std::this_thread::get_id() != ui_thread_id) ++requests_finalized_elsewhere;
  webkit_request_finalize(object);
}

void note_where_requests_end() {
  ui_thread_id = std::this_thread::get_id();
  auto* type_class = G_OBJECT_CLASS(g_type_class_ref(WEBKIT_TYPE_URI_SCHEME_REQUEST));
  if (type_class->finalize != noting_request_finalize) {
    webkit_request_finalize = type_class->finalize;
    type_class->finalize = noting_request_finalize;
  }
}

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
// may let go of the answer last.
TEST_F(WebWindowTest, ABridgeRequestEndsOnTheUiThreadWhoeverLetsGoOfItLast) {
  note_where_requests_end();
  std::optional<Responder> kept;
  webview::WindowHooks hooks;
  hooks.ipc = [&](IpcRequest, Responder responder) {
    responder.resolve(nullptr, true);
    kept = std::move(responder);
  };
  auto window = open(true, std::move(hooks));
  ASSERT_TRUE(window);
  ASSERT_TRUE(pump_until([&] { return !window->uri().empty(); }));
  testing::pump_for(std::chrono::milliseconds(200));
  const int before = requests_finalized;
  window->run_script(R"(fetch("tembrix-ipc://localhost/x", { method: "POST", headers: { "X-Ipc": "{}" } }))");
  ASSERT_TRUE(pump_until([&] { return kept.has_value(); }));
  // Let WebKit finish with the answered request, then drop ours off the UI thread.
  testing::pump_for(std::chrono::milliseconds(300));
  std::thread([last = std::move(*kept)] {}).join();
  kept.reset();
  ASSERT_TRUE(pump_until([&] { return requests_finalized > before; }));
  EXPECT_EQ(requests_finalized_elsewhere, 0);
}

}  // namespace
}  // namespace tembrix::webview
