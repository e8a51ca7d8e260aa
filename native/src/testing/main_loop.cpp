#include "testing/main_loop.h"

namespace tembrix::testing {

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // A tick wakes the loop, so a condition another thread sets is noticed.
  const guint tick = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool reached = false;
  while (!(reached = done()) && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return reached;
}

void pump_for(std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  pump_until([&] { return std::chrono::steady_clock::now() >= until; }, span + std::chrono::seconds(1));
}

}  // namespace tembrix::testing
