#pragma once
// The UI thread owns GTK, WebKit and the tray. Work from other threads reaches
// it through `post_to_ui` (ordered, fire and forget) or `invoke_on_ui` (waits).

#include <functional>
#include <future>
#include <type_traits>

namespace tembrix::webview {

// Records the calling thread as the UI thread. Call once, before the loop runs.
void mark_ui_thread();
bool on_ui_thread();

// Runs `fn` on the UI thread's main loop, in order of posting. The closure is
// freed even if the loop is gone and never runs it.
void post_to_ui(std::function<void()> fn);

// Runs `fn` on the UI thread and returns its result: inline when already there,
// otherwise posted and awaited. Only workers may block on the UI thread.
template <class F>
auto invoke_on_ui(F&& fn) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (on_ui_thread()) return fn();
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
  auto result = task->get_future();
  post_to_ui([task] { (*task)(); });
  return result.get();
}

}  // namespace tembrix::webview
