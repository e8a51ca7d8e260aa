#include "webview/runtime.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include "webview/ui_thread.h"

namespace tembrix::webview {
namespace {

TEST(Runtime, BlockedTasksNeverStarveNewOnes) {
  // Eight tasks that only finish when the last one has started: a pool that
  // did not grow would deadlock here.
  constexpr int tasks = 8;
  std::latch all_started(tasks);
  std::promise<void> done;
  std::atomic<int> finished = 0;
  for (int i = 0; i < tasks; ++i)
    webview::run_in_background([&] {
      all_started.arrive_and_wait();
      if (++finished == tasks) done.set_value();
    });
  done.get_future().wait();
  EXPECT_EQ(finished.load(), tasks);
}

TEST(UiThread, PostRunsInOrderAndInvokeWaitsForTheResult) {
  std::vector<int> order;
  std::promise<int> from_worker;
  std::thread worker([&] {
    webview::post_to_ui([&] { order.push_back(1); });
    webview::post_to_ui([&] { order.push_back(2); });
    // From a worker, invoke waits until the UI thread has run it.
    from_worker.set_value(webview::invoke_on_ui([&] {
      order.push_back(3);
      return 42;
    }));
    g_main_context_wakeup(nullptr);  // the UI thread may be waiting for events again
  });
  auto result = from_worker.get_future();
  while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    g_main_context_iteration(nullptr, TRUE);
  worker.join();
  EXPECT_EQ(result.get(), 42);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  // On the UI thread itself invoke runs inline.
  EXPECT_EQ(webview::invoke_on_ui([] { return 7; }), 7);
}

}  // namespace
}  // namespace tembrix::webview
