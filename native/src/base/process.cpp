/*
 * Runs children by two routes. run_and_wait turns the three streams into spawn file actions,
 * starts the child, closes its own copies of the child's pipe ends, lets exchange move the data,
 * and then collects the exit code with wait_for. The pipes are drained before the wait because a
 * child blocked on a full pipe would never exit. spawn_detached goes through start and
 * GSubprocess, and keeps nothing of the child.
 */
#include "base/process.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/handle.h"
#include "base/text.h"

namespace tembrix::base {
namespace {

// GSubprocess has different defaults per stream: input comes from /dev/null, outputs are
// inherited. The case that needs no flag is therefore null for input but inherit for the outputs.
GSubprocessFlags flags_for(const ProcessSpec& command) {
  int flags = G_SUBPROCESS_FLAGS_NONE;
  switch (command.in) {
    case Stdio::null: break;  // GSubprocess gives /dev/null by default
    case Stdio::inherit: flags |= G_SUBPROCESS_FLAGS_STDIN_INHERIT; break;
    case Stdio::pipe: flags |= G_SUBPROCESS_FLAGS_STDIN_PIPE; break;
  }
  switch (command.out) {
    case Stdio::null: flags |= G_SUBPROCESS_FLAGS_STDOUT_SILENCE; break;
    case Stdio::inherit: break;
    case Stdio::pipe: flags |= G_SUBPROCESS_FLAGS_STDOUT_PIPE; break;
  }
  switch (command.err) {
    case Stdio::null: flags |= G_SUBPROCESS_FLAGS_STDERR_SILENCE; break;
    case Stdio::inherit: break;
    case Stdio::pipe: flags |= G_SUBPROCESS_FLAGS_STDERR_PIPE; break;
  }
  return static_cast<GSubprocessFlags>(flags);
}

std::expected<gobject_ptr<GSubprocess>, std::string> start(const ProcessSpec& command) {
  if (command.argv.empty()) return std::unexpected("empty command line");
  auto launcher = gobject_ptr<GSubprocessLauncher>::adopt(g_subprocess_launcher_new(flags_for(command)));
  // Entries are applied in order, so the last one for a name wins.
  for (const auto& [name, value] : command.env) {
    if (value)
      g_subprocess_launcher_setenv(launcher.get(), name.c_str(), value->c_str(), TRUE);
    else
      g_subprocess_launcher_unsetenv(launcher.get(), name.c_str());
  }
  if (command.cwd) g_subprocess_launcher_set_cwd(launcher.get(), command.cwd->c_str());

  // The pointers borrow from command.argv and are used only during the spawn call; the closing
  // null marks the end of the list.
  std::vector<const gchar*> argv;
  argv.reserve(command.argv.size() + 1);
  for (const auto& arg : command.argv) argv.push_back(arg.c_str());
  argv.push_back(nullptr);

  error_ptr error;
  GSubprocess* child = g_subprocess_launcher_spawnv(launcher.get(), argv.data(), error.out());
  if (!child) return std::unexpected(std::string(error ? error->message : "unknown error"));
  return gobject_ptr<GSubprocess>::adopt(child);
}

}  // namespace

namespace {

// Short-lived children (status probes, scripts, the privilege helper) start
// with posix_spawn: GSubprocess always forks, and forking a UI process of
// 150 MB copies its page tables, 15 ms or more per probe. The caller waits
// for exactly this pid, so nothing else is reaped.

struct Pipe {
  // Both ends stay empty unless the stream is piped. An empty parent end reads as -1, which
  // exchange takes as a stream with nothing to do.
  unique_fd parent, child;
};

std::vector<std::string> child_environment(const ProcessSpec& command) {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) env.emplace_back(*entry);
  for (const auto& [name, value] : command.env) {
    // The "=" belongs to the prefix, so that changing FOO leaves FOOBAR alone. Inherited entries
    // are erased before the new one is added: with FOO=1 inherited and FOO set to 2, the child
    // sees only FOO=2.
    const std::string prefix = name + "=";
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(prefix); });
    if (value) env.push_back(prefix + *value);
  }
  return env;
}

// The result points into `texts`, which must outlive it and stay unchanged until the spawn call is
// over.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Connects one standard stream of the child as asked.
bool plan_stream(posix_spawn_file_actions_t* actions, int fd, Stdio mode, Pipe& pipe, bool child_reads) {
  switch (mode) {
    case Stdio::inherit: return true;
    case Stdio::null:
      return posix_spawn_file_actions_addopen(actions, fd, "/dev/null", child_reads ? O_RDONLY : O_WRONLY, 0) == 0;
    case Stdio::pipe: {
      int ends[2];
      // Close-on-exec keeps both ends out of children that other threads start meanwhile; a stray
      // copy of a write end would hold back end of file. The dup2 action gives the child a copy at
      // `fd` without that flag.
      if (::pipe2(ends, O_CLOEXEC) != 0) return false;
      // ends[0] is the reading end and ends[1] the writing end, so the parent keeps the writing
      // end just when the child reads.
      pipe.parent.reset(child_reads ? ends[1] : ends[0]);
      pipe.child.reset(child_reads ? ends[0] : ends[1]);
      return posix_spawn_file_actions_adddup2(actions, pipe.child.get(), fd) == 0;
    }
  }
  return false;
}

// Waits again when a signal interrupts the call. A result of -1 means either that a signal ended
// the child or that waitpid failed. The pid must not be waited for twice, as it can be reused once
// reaped.
int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child we stop caring about still has to be reaped: a GLib child watch on
// the main loop does it.
void forget_child(GPid, gint, gpointer) {}

// The child is reaped only when the chosen context runs: the calling thread's default one if it
// has one, else the global default. The context holds its own reference to the source, so ours is
// dropped.
void reap_later(pid_t pid) {
  GSource* watch = g_child_watch_source_new(pid);
  g_source_set_callback(watch, G_SOURCE_FUNC(forget_child), nullptr, nullptr);
  g_source_attach(watch,
                  g_main_context_get_thread_default() ? g_main_context_get_thread_default() : g_main_context_default());
  g_source_unref(watch);
}

// Writes `input` while reading both outputs, so neither side can stall the other.
// Closing the input end tells the child its input has ended.
std::expected<void, ProcessError> exchange(unique_fd in, std::string_view input, int out, std::string& out_text,
                                           int err, std::string& err_text) {
  // poll promises room for some bytes, not for the whole input. A blocking write could wait for
  // the child to read while the child waits for us to empty its output.
  if (in) ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) | O_NONBLOCK);
  size_t written = 0;
  if (in && input.empty()) in.reset();
  char buffer[65536];
  // Ends when the input is delivered and both outputs have reached end of file. `out` and `err`
  // are borrowed: setting one to -1 only stops watching it, and the caller still closes the
  // descriptor.
  while (in || out >= 0 || err >= 0) {
    pollfd watch[3];
    int count = 0;
    if (in) watch[count++] = {in.get(), POLLOUT, 0};
    if (out >= 0) watch[count++] = {out, POLLIN, 0};
    if (err >= 0) watch[count++] = {err, POLLIN, 0};
    if (::poll(watch, count, -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ProcessError{ProcessError::Stage::wait, system_error_text(errno)});
    }
    for (int i = 0; i < count; ++i) {
      // Hang-ups and errors count as events too, so that read can return 0 and write can report
      // its error.
      if (!watch[i].revents) continue;
      const int fd = watch[i].fd;
      if (fd == in.get()) {
        const ssize_t n = ::write(in.get(), input.data() + written, input.size() - written);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // A child that closes its input before taking all of it ends the exchange here, with the
        // stage telling the caller which side failed.
        if (n < 0) return std::unexpected(ProcessError{ProcessError::Stage::write_input, system_error_text(errno)});
        written += static_cast<size_t>(n);
        if (written == input.size()) in.reset();
        continue;
      }
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n < 0) return std::unexpected(ProcessError{ProcessError::Stage::wait, system_error_text(errno)});
      if (n == 0) {
        (fd == out ? out : err) = -1;
        continue;
      }
      (fd == out ? out_text : err_text).append(buffer, static_cast<size_t>(n));
    }
  }
  return {};
}

}  // namespace

std::expected<ProcessOutcome, ProcessError> run_and_wait(const ProcessSpec& command) {
  const auto fail_spawn = [&](int error) {
    const std::string name = command.argv.empty() ? "" : command.argv.front();
    return std::unexpected(ProcessError{ProcessError::Stage::spawn, "Failed to execute child process \u201c" + name +
                                                                        "\u201d (" + system_error_text(error) + ")"});
  };
  if (command.argv.empty()) return std::unexpected(ProcessError{ProcessError::Stage::spawn, "empty command line"});

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Destroys both objects on every return below, including the failed spawns.
  struct Cleanup {
    posix_spawn_file_actions_t* actions;
    posix_spawnattr_t* attributes;
    ~Cleanup() {
      posix_spawn_file_actions_destroy(actions);
      posix_spawnattr_destroy(attributes);
    }
  } cleanup{&actions, &attributes};

  // The file actions hold only descriptor numbers, so these owners have to stay alive until the
  // spawn call has run.
  Pipe in, out, err;
  if (!plan_stream(&actions, STDIN_FILENO, command.in, in, true) ||
      !plan_stream(&actions, STDOUT_FILENO, command.out, out, false) ||
      !plan_stream(&actions, STDERR_FILENO, command.err, err, false))
    return fail_spawn(errno ? errno : EIO);
  // Only the three streams reach the child, whatever else is open here.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // File actions run in the order they were added and before the program is executed, so a
  // relative argv[0] with a "/" is resolved from the new directory.
  if (command.cwd) posix_spawn_file_actions_addchdir_np(&actions, command.cwd->c_str());
  // The program ignores SIGPIPE; its children must not inherit that.
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // An empty mask, so signals blocked in the calling thread do not stay blocked in the child.
  posix_spawnattr_setsigmask(&attributes, &none);
  // Without these flags the two signal sets above would be ignored.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // posix_spawn takes pointers to non-const characters, so it gets a copy instead of the caller's
  // strings.
  std::vector<std::string> argv_texts = command.argv;
  auto argv = pointers(argv_texts);
  // Most children (every status probe) take the environment as it is: no copy.
  std::vector<std::string> env_texts;
  std::vector<char*> env_pointers;
  char* const* envp = environ;
  if (!command.env.empty()) {
    env_texts = child_environment(command);
    env_pointers = pointers(env_texts);
    envp = env_pointers.data();
  }
  pid_t pid = -1;
  const bool by_path = command.argv.front().find('/') != std::string::npos;
  const int spawned = by_path ? posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp)
                              : posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp);
  if (spawned != 0) return fail_spawn(spawned);
  // Must come before the exchange: while a write end is still open here, reading that pipe never
  // reaches end of file and the loop would not finish.
  for (Pipe* pipe : {&in, &out, &err}) pipe->child.reset();

  ProcessOutcome outcome;
  auto exchanged =
      exchange(std::move(in.parent), command.input, out.parent.get(), outcome.out, err.parent.get(), outcome.err);
  if (!exchanged) {
    // The child may still be running, so waiting here could block; the output pipes are closed on
    // return.
    reap_later(pid);
    return std::unexpected(exchanged.error());
  }
  outcome.exit_code = wait_for(pid);
  return outcome;
}

std::expected<void, std::string> spawn_detached(const ProcessSpec& command) {
  auto child = start(command);
  if (!child) return std::unexpected(child.error());
  return {};
}

}  // namespace tembrix::base
