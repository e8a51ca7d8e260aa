// Entry point of every native test binary.

#include <gtest/gtest.h>

#include <csignal>

#include "webview/ui_thread.h"

int main(int argc, char** argv) {
  // As in the program: a write to a closed pipe or socket is an error, not death.
  std::signal(SIGPIPE, SIG_IGN);
  tembrix::webview::mark_ui_thread();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
