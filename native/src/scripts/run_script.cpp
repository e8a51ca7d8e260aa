#include "scripts/run_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "base/environment.h"
#include "base/format.h"
#include "base/process.h"
#include "base/text.h"
#include "daemon_link/locations.h"

namespace tembrix::scripts {
namespace {

namespace fs = std::filesystem;


using bridge::json;

// The environment cannot carry these: an empty name, "=" in a name, or a NUL
// byte anywhere (the C interface would silently cut the text there).
bool fits_environment(const std::string& key, const std::string& value) {
  return !key.empty() && key.find('=') == std::string::npos && key.find('\0') == std::string::npos &&
         value.find('\0') == std::string::npos;
}

RunScriptResult result_from(const base::ProcessOutcome& outcome) {
  return RunScriptResult{outcome.exit_code, base::lossy_utf8(outcome.out), base::lossy_utf8(outcome.err)};
}

std::int64_t micros_since_epoch() {
  const auto since = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return since.count() > 0 ? since.count() : 0;
}

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace

json RunScriptResult::to_json() const {
  json out = json::object();
  out["exit_code"] = exit_code;
  out["stdout"] = stdout_text;
  out["stderr"] = stderr_text;
  return out;
}

std::expected<RunScriptArgs, std::string> decode_run_script_args(const bridge::Invocation& call) {
  auto value = bridge::required_value(call, "args");
  if (!value) return std::unexpected(value.error());
  auto reject = [&](const std::string& why) { return std::unexpected(bridge::invalid_args("args", call.command, why)); };
  if (!value->is_object())
    return reject(base::format("invalid type: {}, expected struct RunScriptArgs", bridge::describe_value(*value)));

  RunScriptArgs args;
  if (!value->contains("url")) return reject("missing field `url`");
  const json& url = value->at("url");
  if (!url.is_string()) return reject(base::format("invalid type: {}, expected a string", bridge::describe_value(url)));
  args.url = url.get<std::string>();

  if (value->contains("env") && !value->at("env").is_null()) {
    const json& env = value->at("env");
    if (!env.is_object()) return reject(base::format("invalid type: {}, expected a map", bridge::describe_value(env)));
    for (const auto& [key, entry] : env.items()) {
      if (!entry.is_string())
        return reject(base::format("invalid type: {}, expected a string", bridge::describe_value(entry)));
      args.env.emplace_back(key, entry.get<std::string>());
    }
  }
  return args;
}

std::expected<RunScriptResult, std::string> run_user_script(const std::string& text, const ScriptEnv& env) {
  base::ProcessSpec command;
  command.argv = {"bash", "-s"};
  for (const auto& [key, value] : env) {
    if (fits_environment(key, value)) command.env.emplace_back(key, value);
  }
  command.env.emplace_back("TEMBRIX_BASE_URL", daemon_link::base_url());
  if (auto path = daemon_link::child_search_path()) command.env.emplace_back("PATH", *path);
  command.in = base::Stdio::pipe;
  command.out = base::Stdio::pipe;
  command.err = base::Stdio::pipe;
  command.input = text;

  auto outcome = base::run_and_wait(command);
  if (!outcome) {
    switch (outcome.error().stage) {
      case base::ProcessError::Stage::spawn:
        return std::unexpected(base::format("spawn bash: {}", outcome.error().message));
      case base::ProcessError::Stage::write_input:
        return std::unexpected(base::format("write script to bash stdin: {}", outcome.error().message));
      case base::ProcessError::Stage::wait:
        return std::unexpected(base::format("wait bash: {}", outcome.error().message));
    }
  }
  return result_from(*outcome);
}

bool exportable_name(std::string_view key) {
  if (key.empty() || (key.front() >= '0' && key.front() <= '9')) return false;
  for (char c : key) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string export_lines(const ScriptEnv& env) {
  std::string lines;
  for (const auto& [key, value] : env) {
    if (!exportable_name(key)) continue;
    lines += base::format("export {}={}\n", key, base::shell_quote(value));
  }
  return lines;
}

std::string admin_command_line(const AdminCommandParts& parts) {
  // ":$PATH" stays outside the quotes: the privileged shell appends its own.
  std::string line = base::format("PATH={}:$PATH ", base::shell_quote(base::join(parts.node_path, ":")));
  line += base::format("TEMBRIX_BASE_URL={} ", base::shell_quote(parts.base_url));
  if (parts.user) {
    line += base::format("SUDO_USER={} ", base::shell_quote(*parts.user));
    line += base::format("USER={} ", base::shell_quote(*parts.user));
  }
  if (parts.home) line += base::format("HOME={} ", base::shell_quote(*parts.home));
  line += base::format("/usr/bin/env bash {}", base::shell_quote(parts.script_path));
  return line;
}

std::optional<std::string> handed_on_user(const char* user_variable) {
  if (!user_variable || !*user_variable || std::string_view(user_variable) == "root") return std::nullopt;
  return std::string(user_variable);
}

fs::path admin_script_path(const char* tmpdir_variable, std::int64_t micros) {
  const fs::path directory = tmpdir_variable && *tmpdir_variable ? fs::path(tmpdir_variable) : fs::path("/tmp");
  return directory / base::format("tembrix-install-{}.sh", micros);
}

std::expected<void, std::string> write_private_script(const fs::path& path, std::string_view content) {
  // O_EXCL with O_CREAT refuses any existing name, a link included, so a
  // name prepared by someone else in a shared /tmp is never written through.
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0700);
  if (fd < 0) return std::unexpected(base::format("write script: {}: {}", path.string(), base::system_error_text(errno)));
  auto fail = [&](int number) {
    ::close(fd);
    ::unlink(path.c_str());
    return std::unexpected(base::format("write script: {}: {}", path.string(), base::system_error_text(number)));
  };
  // The umask may have taken bits from the mode given to open.
  if (::fchmod(fd, 0700) != 0) return fail(errno);
  if (!write_all(fd, content)) return fail(errno);
  if (::close(fd) != 0) {
    const int number = errno;
    ::unlink(path.c_str());
    return std::unexpected(base::format("write script: {}: {}", path.string(), base::system_error_text(number)));
  }
  return {};
}

std::expected<RunScriptResult, std::string> run_admin_script(const std::string& text, const ScriptEnv& env) {
  const fs::path path = admin_script_path(std::getenv("TMPDIR"), micros_since_epoch());
  if (auto written = write_private_script(path, export_lines(env) + text); !written)
    return std::unexpected(written.error());

  AdminCommandParts parts;
  parts.node_path = daemon_link::admin_node_path_list();
  parts.base_url = daemon_link::base_url();
  parts.user = handed_on_user(std::getenv("USER"));
  if (auto home = daemon_link::home_dir()) parts.home = base::lossy_utf8(home->string());
  parts.script_path = path.string();

  auto result = run_privileged({admin_command_line(parts)});
  ::unlink(path.c_str());
  return result;
}

std::expected<RunScriptResult, std::string> run_privileged(const std::vector<std::string>& commands) {
  std::optional<std::string> helper;
  for (const char* name : {"pkexec", "gksudo", "kdesudo"}) {
    if (base::find_on_path(name)) {
      helper = name;
      break;
    }
  }
  if (!helper) return std::unexpected(no_sudo_helper_text);

  base::ProcessSpec command;
  // By name, not by the path found: the helper is looked up again on PATH.
  command.argv = {*helper, "bash", "-c", base::join(commands, " && ")};
  command.in = base::Stdio::inherit;
  command.out = base::Stdio::pipe;
  command.err = base::Stdio::pipe;
  auto outcome = base::run_and_wait(command);
  if (!outcome) {
    if (outcome.error().stage == base::ProcessError::Stage::spawn)
      return std::unexpected(base::format("spawn {}: {}", *helper, outcome.error().message));
    return std::unexpected(base::format("wait {}: {}", *helper, outcome.error().message));
  }
  return result_from(*outcome);
}

}  // namespace tembrix::scripts
