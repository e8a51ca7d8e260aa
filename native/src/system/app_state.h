#pragma once
// The application's one managed state object, shared by reference with the
// command handlers.

#include <cstdint>
#include <mutex>

namespace tembrix::system {

struct AppState {
  void set_pending_count(std::uint32_t count) {
    std::lock_guard lock(mutex);
    pending_count = count;
  }
  std::uint32_t read_pending_count() {
    std::lock_guard lock(mutex);
    return pending_count;
  }

  std::mutex mutex;
  std::uint32_t pending_count = 0;
};

}  // namespace tembrix::system
