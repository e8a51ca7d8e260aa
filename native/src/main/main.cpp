// Process start: build the configuration, register the commands, open the
// main window on the boot page, run the setup hook, run the loop.

#include <gtk/gtk.h>
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "main/app.h"
#include "main/composition.h"
#include "main/heartbeat.h"
#include "main/startup_context.h"
#include "webview/ui_thread.h"

namespace tembrix::main {
namespace {

[[noreturn]] void fatal(const std::string& message, int status = 101) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(nullptr);
  std::exit(status);
}

struct ContextJob {
  std::expected<StartupContext, std::string> result = std::unexpected("not built");
};

void* build_context_thread(void* data) {
  static_cast<ContextJob*>(data)->result = build_startup_context();
  return nullptr;
}

// The context is built on a short-lived thread with a large stack, joined at once.
StartupContext build_context_with_large_stack() {
  ContextJob job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  pthread_t thread;
  const int failed = pthread_create(&thread, &attributes, build_context_thread, &job);
  pthread_attr_destroy(&attributes);
  if (failed) fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.result) fatal("the application context failed during creation: " + job.result.error(), 101);
  return std::move(*job.result);
}

}  // namespace

int run(int argc, char** argv) {
  // A write to a closed socket or pipe must be an error, not death. Children
  // are reaped by GLib: no SIGCHLD handler here.
  std::signal(SIGPIPE, SIG_IGN);

  StartupContext context = build_context_with_large_stack();

  if (!gtk_init_check(&argc, &argv)) fatal("building the application failed: cannot open the display");
  webview::mark_ui_thread();

  App app(std::move(context));
  register_commands(app);

  start_heartbeat_if_asked();
  webview::post_to_ui([&app] {
    if (auto created = app.create_main_window(); !created)
      fatal("building the application failed: " + created.error());
    if (auto ready = run_setup_hook(app); !ready) fatal("Failed to setup app: " + ready.error());
  });
  return app.run_loop();
}

}  // namespace tembrix::main

int main(int argc, char** argv) { return tembrix::main::run(argc, argv); }
