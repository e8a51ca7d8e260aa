#include "base/process.h"

#include <gio/gio.h>

#include "base/handle.h"

namespace base {
namespace {

GSubprocessFlags flags_for(const ProcessSpec& spec) {
  int flags = G_SUBPROCESS_FLAGS_NONE;
  switch (spec.in) {
    case Stdio::null: break;  // GSubprocess gives /dev/null by default
    case Stdio::inherit: flags |= G_SUBPROCESS_FLAGS_STDIN_INHERIT; break;
    case Stdio::pipe: flags |= G_SUBPROCESS_FLAGS_STDIN_PIPE; break;
  }
  switch (spec.out) {
    case Stdio::null: flags |= G_SUBPROCESS_FLAGS_STDOUT_SILENCE; break;
    case Stdio::inherit: break;
    case Stdio::pipe: flags |= G_SUBPROCESS_FLAGS_STDOUT_PIPE; break;
  }
  switch (spec.err) {
    case Stdio::null: flags |= G_SUBPROCESS_FLAGS_STDERR_SILENCE; break;
    case Stdio::inherit: break;
    case Stdio::pipe: flags |= G_SUBPROCESS_FLAGS_STDERR_PIPE; break;
  }
  return static_cast<GSubprocessFlags>(flags);
}

std::expected<gobject_ptr<GSubprocess>, std::string> start(const ProcessSpec& spec) {
  if (spec.argv.empty()) return std::unexpected("empty command line");
  auto launcher = gobject_ptr<GSubprocessLauncher>::adopt(g_subprocess_launcher_new(flags_for(spec)));
  for (const auto& [name, value] : spec.env) {
    if (value)
      g_subprocess_launcher_setenv(launcher.get(), name.c_str(), value->c_str(), TRUE);
    else
      g_subprocess_launcher_unsetenv(launcher.get(), name.c_str());
  }
  if (spec.cwd) g_subprocess_launcher_set_cwd(launcher.get(), spec.cwd->c_str());

  std::vector<const gchar*> argv;
  argv.reserve(spec.argv.size() + 1);
  for (const auto& arg : spec.argv) argv.push_back(arg.c_str());
  argv.push_back(nullptr);

  error_ptr error;
  GSubprocess* child = g_subprocess_launcher_spawnv(launcher.get(), argv.data(), error.out());
  if (!child) return std::unexpected(std::string(error ? error->message : "unknown error"));
  return gobject_ptr<GSubprocess>::adopt(child);
}

std::string bytes_to_string(GBytes* bytes) {
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return std::string(data ? data : "", size);
}

}  // namespace

std::expected<ProcessOutcome, ProcessError> run_and_wait(const ProcessSpec& spec) {
  auto child = start(spec);
  if (!child) return std::unexpected(ProcessError{ProcessError::Stage::spawn, child.error()});

  const bool piped = spec.in == Stdio::pipe || spec.out == Stdio::pipe || spec.err == Stdio::pipe;
  ProcessOutcome outcome;
  if (piped) {
    bytes_ptr input;
    if (spec.in == Stdio::pipe) input.reset(g_bytes_new(spec.input.data(), spec.input.size()));
    GBytes* out = nullptr;
    GBytes* err = nullptr;
    error_ptr error;
    const bool ok = g_subprocess_communicate(child->get(), input.get(), nullptr, &out, &err, error.out());
    bytes_ptr out_owner(out), err_owner(err);
    if (!ok) {
      const bool write_failed =
          error && (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_BROKEN_PIPE) ||
                    g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED));
      const auto stage = write_failed ? ProcessError::Stage::write_input : ProcessError::Stage::wait;
      return std::unexpected(ProcessError{stage, error ? error->message : "unknown error"});
    }
    outcome.out = bytes_to_string(out);
    outcome.err = bytes_to_string(err);
  } else {
    error_ptr error;
    if (!g_subprocess_wait(child->get(), nullptr, error.out()))
      return std::unexpected(ProcessError{ProcessError::Stage::wait, error ? error->message : "unknown error"});
  }

  if (g_subprocess_get_if_exited(child->get()))
    outcome.exit_code = g_subprocess_get_exit_status(child->get());
  else
    outcome.exit_code = -1;
  return outcome;
}

std::expected<void, std::string> spawn_detached(const ProcessSpec& spec) {
  auto child = start(spec);
  if (!child) return std::unexpected(child.error());
  return {};
}

}  // namespace base
