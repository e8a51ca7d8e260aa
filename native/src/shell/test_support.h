#pragma once
// Tests only: a Desktop that records what the shell asked of it, and a wait
// for a program that records how it was started. Header-only so it stays out
// of the program's library.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "daemon_link/test_support.h"
#include "shell/desktop.h"
#include "testing/fixtures.h"
#include "testing/main_loop.h"

namespace tembrix::shell {

class RecordingDesktop final : public shell::Desktop {
 public:
  explicit RecordingDesktop(bool has_window = true) : window_(has_window) {}

  bool has_main_window() override { return window_; }
  void show_and_focus_main_window() override { note("show_and_focus"); }
  void run_page_script(const std::string& script) override { note("script " + script); }
  void load_pages_root() override { note("load pages root"); }
  void emit(const std::string& event, const nlohmann::ordered_json& payload) override {
    note("emit " + event + " " + payload.dump());
  }
  void request_exit(int code) override {
    std::lock_guard lock(mutex_);
    exit_code_ = code;
    exit_at_ = std::chrono::steady_clock::now();
    calls_.push_back("exit " + std::to_string(code));
    exited_.notify_all();
  }

  // For exits requested from a worker.
  bool wait_for_exit(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return exited_.wait_for(lock, limit, [&] { return exit_code_.has_value(); });
  }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::size_t count(const std::string& call) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& c : calls_) n += c == call;
    return n;
  }
  std::optional<int> exit_code() const {
    std::lock_guard lock(mutex_);
    return exit_code_;
  }
  std::chrono::steady_clock::time_point exit_at() const {
    std::lock_guard lock(mutex_);
    return exit_at_;
  }

 private:
  void note(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  bool window_;
  mutable std::mutex mutex_;
  std::condition_variable exited_;
  std::vector<std::string> calls_;
  std::optional<int> exit_code_;
  std::chrono::steady_clock::time_point exit_at_{};
};

// Waits, while the UI loop keeps running, for a first call of a program that
// testing::write_recording_program made, and returns its arguments.
inline std::optional<std::vector<std::string>> wait_for_call(const std::filesystem::path& record_dir,
                                                             const std::string& name) {
  testing::off_ui_thread([&] {
    return daemon_link::wait_in_dir(record_dir,
                                    [&] { return testing::last_recorded_call(record_dir, name).has_value(); });
  });
  return testing::last_recorded_call(record_dir, name);
}

}  // namespace tembrix::shell
