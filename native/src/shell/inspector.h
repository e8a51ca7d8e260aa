#pragma once
// The live-log inspector: a terminal whose login shell shows where the daemon
// keeps its pid, log and socket, offers three control commands to paste, then
// follows the log. Fire and forget: the terminal is never looked at again.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tembrix::shell {

struct InspectorPaths {
  std::filesystem::path pid;     // data dir / "daemon.pid"
  std::filesystem::path log;     // data dir / "daemon.log"
  std::filesystem::path socket;  // data dir / "control.sock", whatever socket the client would pick
};

InspectorPaths inspector_paths(const std::filesystem::path& data_dir);

// The shell commands, joined by "; ". Every path is quoted for the shell, so
// a home with quotes, spaces or "$" prints and works as it is.
std::string inspector_script(const InspectorPaths& paths);
// The script followed by "; exec bash", so the window stays after Ctrl+C.
std::string inspector_command(const InspectorPaths& paths);

// The terminals in the order they are tried.
inline constexpr std::string_view inspector_terminals[] = {"gnome-terminal", "konsole", "xfce4-terminal", "xterm"};

// What to start: the first terminal `on_path` finds, with its arguments, or
// the desktop opener with the log file.
std::vector<std::string> inspector_argv(const InspectorPaths& paths,
                                        const std::function<bool(std::string_view program)>& on_path);

// Does nothing without a home directory; failures are dropped.
void open_inspector();

}  // namespace tembrix::shell
