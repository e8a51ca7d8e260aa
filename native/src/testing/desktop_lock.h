#pragma once
// Tests that own desktop-wide things (the tray watcher's bus name, the X11
// tray selection) or rely on their absence run one at a time, even when the
// test runner starts many test processes on the same display and bus.

namespace tembrix::testing {

class DesktopLock {
 public:
  DesktopLock();  // blocks until no other holder on this desktop is left
  ~DesktopLock();
  DesktopLock(const DesktopLock&) = delete;
  DesktopLock& operator=(const DesktopLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace tembrix::testing
