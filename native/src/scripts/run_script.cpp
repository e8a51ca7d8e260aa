/*
 * Turns a script and the page's variables into a bash process, either as the user or through a
 * privilege helper, and turns its outcome into exit status and UTF-8 text. User mode feeds the
 * text to bash on standard input. Administrator mode writes exports and text to a file, builds one
 * shell line that copies, checks and runs it, and afterwards searches the answer for that line's
 * refusal marker. File, digest, byte count and marker belong to one run and must be made from the
 * same content.
 */
#include "scripts/run_script.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "base/environment.h"
#include "base/format.h"
#include "base/handle.h"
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
  const auto since =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
  // A clock set before 1970 would give a negative count; it becomes 0, so the file name made from
  // it carries no minus sign.
  return since.count() > 0 ? since.count() : 0;
}

}  // namespace

json RunScriptResult::to_json() const {
  json out = json::object();
  out["exit_code"] = exit_code;
  out["stdout"] = stdout_text;
  out["stderr"] = stderr_text;
  return out;
}

// Checks run from the outside in and the first failure is the answer, worded with the argument and
// command name. Keys other than "url" and "env" are ignored.
std::expected<RunScriptArgs, std::string> decode_run_script_args(const bridge::Invocation& call) {
  auto value = bridge::required_value(call, "args");
  if (!value) return std::unexpected(value.error());
  auto reject = [&](const std::string& why) {
    return std::unexpected(bridge::invalid_args("args", call.command, why));
  };
  if (!value->is_object())
    return reject(base::format("invalid type: {}, expected struct RunScriptArgs", bridge::describe_value(*value)));

  RunScriptArgs args;
  if (!value->contains("url")) return reject("missing field `url`");
  const json& url = value->at("url");
  if (!url.is_string()) return reject(base::format("invalid type: {}, expected a string", bridge::describe_value(url)));
  args.url = url.get<std::string>();

  // A null "env" counts the same as a missing one and leaves the list empty.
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
  // These follow the page's pairs on purpose, since the later entry is the one that has to win.
  // Moving them above the loop would let the page replace the base URL.
  command.env.emplace_back("TEMBRIX_BASE_URL", daemon_link::base_url());
  if (auto path = daemon_link::child_search_path()) command.env.emplace_back("PATH", *path);
  command.in = base::Stdio::pipe;
  command.out = base::Stdio::pipe;
  command.err = base::Stdio::pipe;
  command.input = text;

  auto outcome = base::run_and_wait(command);
  if (!outcome) {
    // The stage tells which step failed, and each gets its own prefix so the message names it. A
    // script that merely exits with a non-zero status does not come here.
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
    // The quoting makes the value literal: it's becomes 'it'\''s', and a "$" or a line break in it
    // stays plain text. The name is not quoted, which is why exportable_name() has to filter it
    // first.
    lines += base::format("export {}={}\n", key, base::shell_quote(value));
  }
  return lines;
}

std::string admin_assignments(const AdminCommandParts& parts) {
  // ":$PATH" stays outside the quotes: the privileged shell appends its own.
  std::string line = base::format("PATH={}:$PATH", base::shell_quote(base::join(parts.node_path, ":")));
  // With node_path {"/a"} and user_node_path {"/h/b"} the result is PATH='/a':$PATH:'/h/b'. The
  // separators stand outside the quotes, and an empty user list adds no trailing ":".
  if (!parts.user_node_path.empty()) line += ":" + base::shell_quote(base::join(parts.user_node_path, ":"));
  line += ' ';
  line += base::format("TEMBRIX_BASE_URL={} ", base::shell_quote(parts.base_url));
  if (parts.user) {
    line += base::format("SUDO_USER={} ", base::shell_quote(*parts.user));
    line += base::format("USER={} ", base::shell_quote(*parts.user));
  }
  if (parts.home) line += base::format("HOME={} ", base::shell_quote(*parts.home));
  return line;
}

std::string admin_command_line(const AdminCommandParts& parts) {
  using base::shell_quote;
  // Gives the shell text for a refusal, such as { echo 'm copy' >&2; exit 125; } for marker "m".
  // Braces instead of parentheses keep it in the same shell, so the exit ends the whole line.
  auto refuse = [&](std::string_view why) {
    return base::format("{ echo {} >&2; exit {}; }", shell_quote(parts.marker + " " + std::string(why)),
                        admin_check_status);
  };
  // The user's processes can rewrite the user's file at any time, so root
  // reads it once into a place of its own and from then on uses only the
  // open copy: nothing is read by name after the check, and nothing is left
  // on disk even if the run is killed. One byte more than was written is
  // enough to see an appended line. Root opens the name without following a
  // link and without waiting: the user's processes could otherwise point it
  // at a device whose mere opening acts (a watchdog) or at a FIFO that never
  // answers.
  std::string line = base::format("d=$(umask 077 && mktemp -d) || {}; ", refuse("copy"));
  // For 41 bytes written the count is 42, so a longer file gives a copy with a different digest,
  // however much was appended. The inner parentheses confine umask and "set -C" to the copying,
  // while "exec 3<" stands outside them so that the descriptor stays open for the later steps. The
  // status goes into k at once, before rm can overwrite $?.
  line += base::format(
      "(umask 077 && set -C && dd if={} iflag=nofollow,nonblock,count_bytes,fullblock bs=65536 count={} "
      "status=none > \"$d/s\") && exec 3< \"$d/s\"; k=$?; ",
      shell_quote(parts.script_path), parts.script_bytes + 1);
  // The clean-up comes before the status is judged, so a failed copy leaves no directory behind
  // either.
  line += base::format("rm -f -- \"$d/s\"; rmdir -- \"$d\"; [ \"$k\" = 0 ] || {}; ", refuse("copy"));
  // sha256sum names standard input "-", hence the two spaces and dash after the expected digest.
  line += base::format("[ -O /dev/fd/3 ] && [ \"$(sha256sum < /dev/fd/3)\" = {} ] || {}; ",
                       shell_quote(parts.script_sha256 + "  -"), refuse("changed"));
  // The script's own children do not inherit the copy.
  line += admin_assignments(parts) + "/usr/bin/env bash /proc/$$/fd/3 3<&-";
  // The $$ expands in the privileged shell, so the path names the descriptor which that shell
  // holds, while "3<&-" closes it for the new bash.
  return line;
}

std::string admin_check_marker() {
  base::gchar_ptr uuid(g_uuid_string_random());
  return base::format("tembrix-admin-check-{}", uuid.get());
}

// Both the status and a whole line equal to the marker plus its reason are needed. The script may
// exit with 125 itself, and helper messages may precede the marker line, so every line of standard
// error is looked at until one matches.
std::optional<std::string> refused_check_error(const RunScriptResult& result, std::string_view marker) {
  if (result.exit_code != admin_check_status) return std::nullopt;
  const std::string changed = std::string(marker) + " changed";
  const std::string copy = std::string(marker) + " copy";
  std::string_view rest = result.stderr_text;
  while (!rest.empty()) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    if (line == changed) return script_changed_text;
    if (line == copy) return script_not_copied_text;
    // The last line may lack a line break: for "m copy" end is 6, and end + 1 would pass the end
    // of the view, so it is cut back to 6 and the loop stops.
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return std::nullopt;
}

std::string sha256_hex(std::string_view bytes) {
  base::gchar_ptr hex(
      g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
  return hex.get();
}

bool inside_dir(std::string_view path, std::string_view dir) {
  if (!path.starts_with(dir)) return false;
  // With dir "/home/alice", the path "/home/alice2/x" shares the prefix but has "2" at index 11,
  // so it is outside. The equal-size test comes first and keeps that index within the path.
  return path.size() == dir.size() || dir.ends_with('/') || path[dir.size()] == '/';
}

std::optional<std::string> handed_on_user(const char* user_variable) {
  if (!user_variable || !*user_variable || std::string_view(user_variable) == "root") return std::nullopt;
  return std::string(user_variable);
}

std::expected<RunScriptResult, std::string> run_admin_script(const std::string& text, const ScriptEnv& env) {
  // The exports go in front of the text within one string, so the digest and the byte count below
  // cover both. Being run inside the script, they also replace values that the command line
  // assigned.
  const std::string content = export_lines(env) + text;
  // Removed when this call returns, whatever the answer.
  auto file = AdminScriptFile::create(admin_script_path(std::getenv("TMPDIR"), micros_since_epoch()), content);
  if (!file) return std::unexpected(file.error());

  AdminCommandParts parts;
  parts.base_url = daemon_link::base_url();
  parts.user = handed_on_user(std::getenv("USER"));
  if (auto home = daemon_link::home_dir()) parts.home = base::lossy_utf8(home->string());
  // Folders under the home go to the list placed after root's own PATH; without a known home, all
  // go to the first list. The condition is evaluated before the move, so inside_dir() still sees
  // the full text.
  for (std::string& dir : daemon_link::admin_node_path_list())
    (parts.home && inside_dir(dir, *parts.home) ? parts.user_node_path : parts.node_path).push_back(std::move(dir));
  parts.script_path = file->path().string();
  parts.script_sha256 = sha256_hex(content);
  parts.script_bytes = content.size();
  parts.marker = admin_check_marker();

  auto result = run_privileged({admin_command_line(parts)});
  if (!result) return std::unexpected(result.error());
  // This must come before the result is returned, or a refused check would look like a script that
  // ended with status 125.
  if (auto refused = refused_check_error(*result, parts.marker)) return std::unexpected(*refused);
  return result;
}

std::expected<RunScriptResult, std::string> run_privileged(const std::vector<std::string>& commands) {
  std::optional<std::string> helper;
  // The order is the preference, and the search stops at the first name found. If that helper then
  // fails to start, the next one is not tried.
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
    // No input is handed to the helper here, so failures other than starting it are reported as
    // waiting.
    return std::unexpected(base::format("wait {}: {}", *helper, outcome.error().message));
  }
  return result_from(*outcome);
}

}  // namespace tembrix::scripts
