/*
 * Turns the arguments into a CommandLine or an error text, and composes the help, version and
 * usage-error texts as strings without printing them. The parser goes through the words once, from
 * left to right, and stops at the first wrong one. The order of its branches matters, because the
 * general "--" and "-" cases at the end take whatever the exact names left over.
 */
#include "main/command_line.h"

#include "config/app_config.h"

namespace tembrix::main {
namespace {

constexpr std::string_view program_name = "tembrix-desktop";

// A lone "-" is too short to be an option, so it is refused as an unexpected argument.
bool is_option(std::string_view argument) { return argument.size() > 1 && argument.front() == '-'; }

}  // namespace

std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string_view> arguments) {
  CommandLine line;
  bool options_ended = false;
  for (const std::string_view argument : arguments) {
    if (!options_ended && argument == "--") {
      // Just the first "--" is consumed; a second one, like any word after the first, is an
      // unexpected argument.
      options_ended = true;
    } else if (options_ended || !is_option(argument)) {
      return std::unexpected("unexpected argument '" + std::string(argument) + "'");
    } else if (argument == "--help" || argument == "-h") {
      // The first of --help and --version wins, whatever follows.
      if (line.request == StartRequest::run) line.request = StartRequest::show_help;
    } else if (argument == "--version") {
      if (line.request == StartRequest::run) line.request = StartRequest::show_version;
    } else if (argument == "--hidden") {
      line.hidden = true;
    } else if (argument.starts_with("--hidden=") || argument.starts_with("--help=") ||
               argument.starts_with("--version=")) {
      // Cut at the first '=', so "--hidden=yes" is reported as "--hidden".
      const auto name = argument.substr(0, argument.find('='));
      return std::unexpected("option '" + std::string(name) + "' doesn't allow an argument");
    } else if (argument.starts_with("--")) {
      return std::unexpected("unrecognized option '" + std::string(argument) + "'");
    } else {
      // Names just the first letter: short options can't be combined, so "-hx" gives 'h' although
      // "-h" alone is valid.
      return std::unexpected("invalid option -- '" + std::string(argument.substr(1, 1)) + "'");
    }
  }
  // Reached only when every word was accepted, as --help and --version don't end the loop early.
  return line;
}

std::string help_text() {
  return std::string("Usage: ") + std::string(program_name) + " [OPTION]...\n" +
         "The desktop companion of the Tembrix agent daemon: a dashboard window and a\n"
         "tray icon that show whether the daemon runs and start it when it stops.\n"
         "\n"
         "Options:\n"
         "      --hidden     start in the tray without showing the window\n"
         "                   (minimised when the desktop has no tray)\n"
         "  -h, --help       display this help and exit\n"
         "      --version    output version information and exit\n"
         "\n"
         "Starting the program again while it runs brings its window forward.\n"
         "\n"
         "Report bugs to <" +
         config::support_email() + ">.\n";
}

std::string version_text() {
  return std::string(program_name) + " (" + config::product_name + ") " + config::version + "\n";
}

std::string usage_error_text(const std::string& error) {
  return std::string(program_name) + ": " + error + "\nTry '" + std::string(program_name) +
         " --help' for more information.\n";
}

}  // namespace tembrix::main
