// Process start: build the configuration, register the commands, open the
// main window on the boot page, run the loop; the setup hook runs once the
// boot page's first screen is up (main/setup_gate.h says why).

#include <gtk/gtk.h>
#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/startup_phases.h"
#include "config/app_config.h"
#include "daemon_link/status_head_start.h"
#include "main/app.h"
#include "main/command_line.h"
#include "main/composition.h"
#include "main/ending_signals.h"
#include "main/heartbeat.h"
#include "main/setup_gate.h"
#include "main/single_instance.h"
#include "main/startup_context.h"
#include "scripts/admin_script_file.h"
#include "webview/runtime.h"
#include "webview/ui_thread.h"

namespace tembrix::main {
namespace {

// A boot page that has not said its first screen is up by then never will
// (it failed, or the window shows something else): the hook waits no longer.
constexpr std::chrono::milliseconds setup_hook_fallback{3000};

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

// Answers --help, --version and a wrong command line before anything starts,
// so none of them needs a display; otherwise returns what was asked for.
CommandLine read_command_line(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto line = parse_command_line(arguments);
  if (!line) {
    std::fputs(usage_error_text(line.error()).c_str(), stderr);
    std::exit(usage_error_status);
  }
  if (line->request != StartRequest::run) {
    std::fputs((line->request == StartRequest::show_help ? help_text() : version_text()).c_str(), stdout);
    std::exit(std::fflush(stdout) == 0 ? 0 : 1);
  }
  return *line;
}

}  // namespace

int run(int argc, char** argv) {
  if (config::test_hooks()) base::record_startup_phases(std::getenv("TEMBRIX_TEST_PHASES"));
  base::startup_phase("main");
  const CommandLine command_line = read_command_line(argc, argv);

  // A write to a closed socket or pipe must be an error, not death. Children
  // are reaped by GLib: no SIGCHLD handler here.
  std::signal(SIGPIPE, SIG_IGN);

  StartupContext context = build_context_with_large_stack();
  context.start_in_tray = command_line.hidden;
  base::startup_phase("context built");

  // The window's application id (Wayland) and class (X11) follow the program
  // name: they must match the desktop entry's name.
  g_set_prgname(config::identifier);
  SingleInstance instance = SingleInstance::claim(
      config::identifier, uniqueness_wanted(config::test_hooks(), std::getenv("TEMBRIX_TEST_NOT_UNIQUE")));
  if (instance.role() == SingleInstance::Role::another_runs) {
    // A start at login (--hidden) finds the program running and leaves it be.
    if (!command_line.hidden) instance.bring_first_copy_forward();
    return 0;
  }

  if (!gtk_init_check(&argc, &argv)) fatal("building the application failed: cannot open the display");
  webview::mark_ui_thread();
  base::startup_phase("toolkit ready");
  // The boot page's first question, read while the window and the web view
  // come up (they take far longer). Not during the toolkit's start, which
  // the probes' process scans slow down.
  daemon_link::begin_status_head_start();

  App app(std::move(context));
  end_on_signals(app);
  // Scripts that a killed run left behind hold secrets; the temporary
  // directory may be large, so it is read off the UI thread.
  webview::run_in_background([] { scripts::sweep_left_admin_scripts(); });
  register_commands(app);
  app.set_identifier_release([&instance] { instance.release(); });
  if (config::test_hooks()) {
    // The end-to-end tests close the window as a window manager would, also
    // where they have no other way to (Wayland without an input seat).
    instance.add_action("test-close-window", [&app] {
      if (auto* window = app.main_window()) gtk_window_close(window->gtk_window());
    });
  }
  instance.on_request([&app](const ActivationRequest& request) { bring_forward_for_another_start(app, request); });

  SetupGate setup_gate([&app] {
    if (auto* window = app.main_window()) window->finish_theme();
    base::startup_phase("setup hook started");
    if (auto ready = run_setup_hook(app); !ready) fatal("Failed to setup app: " + ready.error());
    base::startup_phase("setup hook done");
  });
  app.on_page_event([&setup_gate](const std::string& event) {
    if (event == first_screen_event) setup_gate.open();
  });

  start_heartbeat_if_asked();
  base::startup_phase("commands registered");
  webview::post_to_ui([&app, &setup_gate, hidden = command_line.hidden] {
    base::startup_phase("loop started");
    if (auto created = app.create_main_window(); !created) fatal("building the application failed: " + created.error());
    base::startup_phase("window created");
    if (hidden) {
      setup_gate.open_now();
    } else {
      setup_gate.arm(setup_hook_fallback);
      app.main_window()->watch_draws([&setup_gate] { return setup_gate.view_drawn(); });
    }
  });
  return app.run_loop();
}

}  // namespace tembrix::main

int main(int argc, char** argv) { return tembrix::main::run(argc, argv); }
