/*
 * Serialises test processes through an exclusive `flock` on a file whose name is derived from the
 * display and bus addresses, held from construction to destruction.
 */
#include "testing/desktop_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace tembrix::testing {
namespace {

// One lock per display and bus, in the temporary directory.
std::string lock_path() {
  const char* display = std::getenv("DISPLAY");
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string desktop = std::string(display ? display : "") + "|" + (bus ? bus : "");
  return (std::filesystem::temp_directory_path() /
          ("tembrix-test-desktop-" + std::to_string(std::hash<std::string>{}(desktop)) + ".lock"))
      .string();
}

}  // namespace

DesktopLock::DesktopLock() {
  // An flock lasts while any copy of the descriptor is open, so O_CLOEXEC keeps programs started
  // by a test from holding it on.
  fd_ = ::open(lock_path().c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0)
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {}
}

DesktopLock::~DesktopLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tembrix::testing
