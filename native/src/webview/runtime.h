#pragma once
// The shared background runtime: worker threads that may block (scripts,
// privilege prompts, sockets, a hung notification service). The pool grows
// whenever every worker is busy, so a long wait never starves the watcher or a
// control request; idle workers retire after a while.

#include <chrono>
#include <functional>

namespace tembrix::webview {

void run_in_background(std::function<void()> task);

// Workers currently alive and busy, for tests and benchmarks.
struct BackgroundStats {
  int workers;
  int busy;
};
BackgroundStats background_stats();

}  // namespace tembrix::webview
