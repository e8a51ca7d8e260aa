#pragma once
// The program's command line: what a person may ask for before anything
// starts. Parsing is pure; main() prints the texts and picks the exit status,
// so --help, --version and a wrong option never need a display.

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tembrix::main {

enum class StartRequest { run, show_help, show_version };

struct CommandLine {
  StartRequest request = StartRequest::run;
  // Start in the tray with the window not shown (minimised when the desktop
  // has no tray).
  bool hidden = false;
};

// The arguments after the program name. An error is the text to print after
// "tembrix-desktop: ", e.g. "unrecognized option '--frobnicate'".
std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string_view> arguments);

// The texts printed for --help and --version, in the shape help2man reads.
std::string help_text();
std::string version_text();
// What goes to standard error after a wrong command line.
std::string usage_error_text(const std::string& error);

// The exit status after a wrong command line, as GNU programs use it.
inline constexpr int usage_error_status = 2;

}  // namespace tembrix::main
