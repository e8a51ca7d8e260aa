#pragma once
// Child processes. Children we wait for start with posix_spawn and are waited
// for by their own pid (never waitpid(-1): WebKit's helper processes are our
// children too); detached ones start through GSubprocess, and GLib reaps them.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tembrix::base {

enum class Stdio { null, inherit, pipe };

struct ProcessSpec {
  // argv[0] is looked up on the program's own PATH unless it holds a "/".
  std::vector<std::string> argv;
  // Applied on top of the program's environment, in order: a value sets the
  // variable, std::nullopt removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  std::optional<std::string> cwd;
  Stdio in = Stdio::null;
  Stdio out = Stdio::null;
  Stdio err = Stdio::null;
  // Written to standard input (in == pipe) while the output is read, so a large
  // input cannot deadlock against large early output.
  std::string input;
};

struct ProcessOutcome {
  int exit_code = 0;  // 0..255, or -1 when a signal ended the process
  std::string out;    // raw bytes of standard output (when piped)
  std::string err;    // raw bytes of standard error (when piped)
};

struct ProcessError {
  enum class Stage { spawn, write_input, wait } stage;
  std::string message;  // the system's text
};

// Starts the child and waits for it, collecting piped output. Blocks the
// calling thread: call it from a background task unless the child is short.
// The child gets only the three standard streams and SIGPIPE at its default.
std::expected<ProcessOutcome, ProcessError> run_and_wait(const ProcessSpec& command);

// Starts the child and returns at once; nobody waits for it, GLib reaps it.
std::expected<void, std::string> spawn_detached(const ProcessSpec& command);

}  // namespace tembrix::base
