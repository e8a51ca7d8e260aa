#include "base/startup_phases.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>

namespace tembrix::base {
namespace {

// Set once at start, before other threads exist; never closed.
std::atomic<int> phases_fd{-1};

}  // namespace

void record_startup_phases(const char* path) {
  if (!path || !*path) return;
  phases_fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

bool startup_phases_recorded() { return phases_fd >= 0; }

void startup_phase(const char* name) {
  const int fd = phases_fd;
  if (fd < 0) return;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  char line[160];
  const int n = std::snprintf(line, sizeof line, "%s %lld\n", name,
                              static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  // One write per line: O_APPEND keeps lines from threads whole.
  if (n > 0) (void)!::write(fd, line, static_cast<size_t>(n < static_cast<int>(sizeof line) ? n : sizeof line - 1));
}

}  // namespace tembrix::base
