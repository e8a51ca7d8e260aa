#pragma once
// Test peers for the daemon link: a scripted Unix-socket daemon, a child
// process owned by a test, and waiting for a file to change. Header-only so it
// stays out of the program's library.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testing/fixtures.h"

extern char** environ;

namespace tembrix::daemon_link {

inline void send_text(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// Blocks until the client closes its end.
inline void wait_for_close(int fd) {
  char buffer[4096];
  while (::recv(fd, buffer, sizeof buffer, 0) > 0) {}
}

inline sockaddr_un socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  return address;
}

// A socket file with nothing listening on it, as a dead daemon leaves behind.
inline void leave_stale_socket(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un address = socket_address(path);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  ::close(fd);
}

// Listens on `path` and plays `script` for every connection, one after the
// other, after reading the request line (unless told not to read).
class ScriptedDaemon {
 public:
  using Script = std::function<void(int fd, const std::string& request)>;

  ScriptedDaemon(std::filesystem::path path, Script script, bool read_request = true)
      : path_(std::move(path)), script_(std::move(script)), read_request_(read_request) {
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = socket_address(path_);
    if (::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 8) != 0)
      throw std::runtime_error("scripted daemon: cannot listen");
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    thread_ = std::thread([this] { run(); });
  }

  ~ScriptedDaemon() {
    (void)!::write(wake_[1], "x", 1);
    thread_.join();
    ::close(listen_fd_);
    ::unlink(path_.c_str());
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

  // The request lines received so far, "\n" included.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }

 private:
  void run() {
    for (;;) {
      pollfd watch[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(watch, 2, -1) < 0) continue;
      if (watch[1].revents) return;
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string request = read_request_ ? read_line(fd) : std::string();
      {
        std::lock_guard lock(mutex_);
        ++connections_;
        if (read_request_) requests_.push_back(request);
      }
      script_(fd, request);
      ::close(fd);
    }
  }

  static std::string read_line(int fd) {
    std::string line;
    char c;
    while (::recv(fd, &c, 1, 0) == 1) {
      line += c;
      if (c == '\n') break;
    }
    return line;
  }

  std::filesystem::path path_;
  Script script_;
  bool read_request_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  int connections_ = 0;
};

// A child that the test owns, in a process group of its own so that its own
// children go with it: the group is killed and the child reaped (by its pid)
// when the object goes away. Its output goes to /dev/null, so no grandchild
// keeps the test runner's pipes open.
class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> argv) {
    std::vector<char*> raw;
    for (auto& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    const int failed = ::posix_spawnp(&pid_, raw[0], &files, &attributes, raw.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (failed) throw std::runtime_error("cannot start " + argv[0]);
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      wait();
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Waits for the child to end and returns its wait status.
  int wait() {
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
};

// Waits, on file-system events in `dir` rather than by polling, until `ready`
// holds; gives up after `limit` so a broken test fails instead of hanging.
inline bool wait_in_dir(const std::filesystem::path& dir, const std::function<bool()>& ready,
                        std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ::inotify_add_watch(fd, dir.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool done = ready();
  while (!done) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watch{fd, POLLIN, 0};
    ::poll(&watch, 1, static_cast<int>(left.count()));
    char events[4096];
    while (::read(fd, events, sizeof events) > 0) {}
    done = ready();
  }
  ::close(fd);
  return done;
}

// Waits until the process `pid`, which need not be ours, has ended; gives up
// after `limit`. A daemon takes its files away before its process is gone.
inline bool wait_for_exit(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd watch{fd, POLLIN, 0};
  const bool ended = ::poll(&watch, 1, static_cast<int>(limit.count())) == 1;
  ::close(fd);
  return ended;
}

inline bool file_contains(const std::filesystem::path& path, const std::string& text) {
  return testing::read_file(path).find(text) != std::string::npos;
}

}  // namespace tembrix::daemon_link
