#pragma once
// Running the UI thread's main loop inside a test while something else (a
// worker, a D-Bus peer, the web process) does its part.

#include <glib.h>

#include <chrono>
#include <functional>
#include <future>
#include <type_traits>

namespace tembrix::testing {

// Iterates the default main context until `done` holds (true) or `limit`
// passes (false). Conditions set by other threads are seen within a tick.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Lets the loop run for `span`, for things that must be seen not to happen.
void pump_for(std::chrono::milliseconds span);

// Runs `work` on a thread of its own while the UI loop keeps running, and
// returns its result: for blocking calls whose answer needs the UI thread.
template <class F>
auto off_ui_thread(F&& work) -> std::invoke_result_t<F> {
  auto result = std::async(std::launch::async, std::forward<F>(work));
  pump_until([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
             std::chrono::seconds(60));
  return result.get();
}

}  // namespace tembrix::testing
