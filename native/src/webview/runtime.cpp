#include "webview/runtime.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tembrix::webview {
namespace {

using namespace std::chrono_literals;

class Pool {
 public:
  void spawn(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(task));
    // Idle workers count down only when they wake, so compare with the queue:
    // every queued task needs a worker of its own right now.
    if (queue_.size() > static_cast<size_t>(idle_)) {
      ++workers_;
      std::thread([this] { work(); }).detach();
    } else {
      wake_.notify_one();
    }
  }

  BackgroundStats stats() {
    std::lock_guard lock(mutex_);
    return {workers_, workers_ - idle_};
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      const bool got = wake_.wait_for(lock, 30s, [this] { return !queue_.empty(); });
      --idle_;
      if (!got) {
        --workers_;
        return;
      }
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // destroy captures outside the lock
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  int workers_ = 0;
  int idle_ = 0;
};

// Never destroyed: detached workers may still hold it while the process exits.
Pool& pool() {
  static Pool* instance = new Pool;
  return *instance;
}

}  // namespace

void run_in_background(std::function<void()> task) { pool().spawn(std::move(task)); }

BackgroundStats background_stats() { return pool().stats(); }

}  // namespace tembrix::webview
