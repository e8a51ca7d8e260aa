/*
 * Keeps the number of the first ending signal from its main-loop callback until the exit handler
 * raises it again; an exit without a signal leaves it at 0.
 */
#include "main/ending_signals.h"

#include <glib-unix.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "main/app.h"

namespace tembrix::main {
namespace {

std::atomic<int> ending_signal{0};

struct Watch {
  App* app = nullptr;
  int number = 0;
};

// Runs last at exit: back to the default action, then the signal again.
void end_by_the_signal() {
  const int number = ending_signal.load();
  if (!number) return;
  std::signal(number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(number);
  // Reached only if the raise did not end the process: SIGTERM, 15, then exits with 143.
  _exit(128 + number);
}

gboolean on_signal(gpointer data) {
  const auto* watch = static_cast<const Watch*>(data);
  int none = 0;
  // Only a stored 0 is replaced, so a SIGINT after a SIGTERM still ends the process as SIGTERM.
  ending_signal.compare_exchange_strong(none, watch->number);
  watch->app->request_exit(0);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void end_on_signals(App& app) {
  std::atexit(end_by_the_signal);
  static Watch watches[] = {{&app, SIGTERM}, {&app, SIGINT}, {&app, SIGHUP}};
  for (auto& watch : watches) g_unix_signal_add(watch.number, on_signal, &watch);
}

}  // namespace tembrix::main
