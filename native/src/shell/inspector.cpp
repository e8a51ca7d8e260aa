#include "shell/inspector.h"

#include <glib.h>

#include "base/environment.h"
#include "base/process.h"
#include "base/text.h"
#include "daemon_link/locations.h"

namespace tembrix::shell {
namespace {

// The path as it stands between single quotes: shell_quote's word without its
// outer quotes, so an ordinary path reads exactly as written while a quote in
// it closes, escapes and reopens the word.
std::string in_single_quotes(const std::filesystem::path& path) {
  const std::string quoted = base::shell_quote(path.native());
  return quoted.substr(1, quoted.size() - 2);
}

// Inside double quotes the shell still expands "$", "`" and "\": these
// commands are printed for the user, not run.
std::string in_double_quotes(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\\' || c == '"' || c == '$' || c == '`') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// One of the printed control commands: `shown` is the text before the socket
// path, as the user will read it.
std::string control_example(std::string_view shown, const InspectorPaths& paths) {
  return "echo \"" + in_double_quotes(shown) + "'" + in_double_quotes(in_single_quotes(paths.socket)) + "'\"";
}

}  // namespace

InspectorPaths inspector_paths(const std::filesystem::path& data_dir) {
  return {data_dir / "daemon.pid", data_dir / "daemon.log", data_dir / "control.sock"};
}

std::string inspector_script(const InspectorPaths& paths) {
  const std::vector<std::string> commands = {
      "clear",
      "echo '── Tembrix daemon inspector ──'",
      "echo 'PID:     '$(cat '" + in_single_quotes(paths.pid) + "' 2>/dev/null || echo unknown)",
      "echo 'Log:     " + in_single_quotes(paths.log) + "'",
      "echo 'Ctrl:    " + in_single_quotes(paths.socket) + "'",
      "echo ''",
      "echo 'Send a control command (in another window or after Ctrl+C):'",
      control_example(R"(  echo '{"action":"status"}' | nc -U )", paths),
      control_example(R"(  echo '{"action":"pause"}'  | nc -U )", paths),
      control_example(R"(  echo '{"action":"resume"}' | nc -U )", paths),
      "echo ''",
      "echo 'Tailing log (Ctrl+C to stop tail; daemon keeps running)...'",
      "echo '──────────────────────────────────────────────────────────'",
      "tail -n 100 -f '" + in_single_quotes(paths.log) + "'",
  };
  return base::join(commands, "; ");
}

std::string inspector_command(const InspectorPaths& paths) { return inspector_script(paths) + "; exec bash"; }

std::vector<std::string> inspector_argv(const InspectorPaths& paths,
                                        const std::function<bool(std::string_view program)>& on_path) {
  const std::string command = inspector_command(paths);
  for (std::string_view terminal : inspector_terminals) {
    if (!on_path(terminal)) continue;
    const std::string program(terminal);
    if (terminal == "gnome-terminal") return {program, "--", "bash", "-lc", command};
    // This one splits its -e argument into words by shell rules itself.
    if (terminal == "xfce4-terminal") return {program, "-e", "bash -lc " + base::shell_quote(command)};
    return {program, "-e", "bash", "-lc", command};
  }
  return {"xdg-open", paths.log.native()};
}

void open_inspector() {
  const auto data = daemon_link::data_dir();
  if (!data) {
    g_debug("inspector not opened: no home directory");
    return;
  }
  auto argv = inspector_argv(inspector_paths(*data), [](std::string_view program) {
    return base::find_on_path(std::string(program)).has_value();
  });
  // A terminal that is found but fails to start ends the attempt.
  g_debug("opening the daemon's log with %s", argv.front().c_str());
  if (auto started = base::spawn_detached({.argv = std::move(argv),
                                           .in = base::Stdio::inherit,
                                           .out = base::Stdio::inherit,
                                           .err = base::Stdio::inherit});
      !started)
    g_message("could not open the daemon's log: %s", started.error().c_str());
}

}  // namespace tembrix::shell
