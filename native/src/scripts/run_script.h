#pragma once
// Running a downloaded script: as the user (bash reads it on standard input)
// or as administrator (a private temporary file that the privileged side of a
// graphical privilege helper copies, checks against its digest and runs). A
// script that runs and fails is an answer, not an error.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/command.h"
#include "scripts/admin_script_file.h"

namespace tembrix::scripts {

// Extra environment chosen by the page, in the order it gave them.
using ScriptEnv = std::vector<std::pair<std::string, std::string>>;

struct RunScriptResult {
  std::int32_t exit_code = 0;  // 0..255, or -1 when a signal ended the process
  std::string stdout_text;     // UTF-8, U+FFFD for bytes that were not
  std::string stderr_text;
  // {"exit_code", "stdout", "stderr"} in that order.
  bridge::json to_json() const;
};

struct RunScriptArgs {
  std::string url;
  ScriptEnv env;
};

// The `args` argument of the two script commands.
std::expected<RunScriptArgs, std::string> decode_run_script_args(const bridge::Invocation& call);

// bash -s with the script on standard input. The child gets the program's
// environment, then the page's pairs, then the program's TEMBRIX_BASE_URL and,
// when node_path_prefix() is not empty, PATH with that prefix in front: these
// two override the page's values.
std::expected<RunScriptResult, std::string> run_user_script(const std::string& text, const ScriptEnv& env);

// Writes "export" lines for the page's pairs and the script into a private
// temporary file and runs it through `run_privileged`. Root runs only a copy
// that it made itself and checked against the digest of what was written;
// when the check refuses, the answer is an error ("verify script: ...").
// The file is gone when the call returns.
std::expected<RunScriptResult, std::string> run_admin_script(const std::string& text, const ScriptEnv& env);

// The commands joined with " && ", run as `<helper> bash -c <line>` by the
// first of pkexec, gksudo and kdesudo on PATH. Standard input is inherited so
// a terminal helper can still ask for the password.
std::expected<RunScriptResult, std::string> run_privileged(const std::vector<std::string>& commands);

inline constexpr const char* no_sudo_helper_text = "no graphical sudo helper found (install policykit-1 or similar)";

// The pure steps of administrator mode, for tests.

// A name that an "export" line can set: ASCII letters, digits and "_", not
// empty and not starting with a digit.
bool exportable_name(std::string_view key);
// "export KEY='value'\n" for every exportable pair, in order.
std::string export_lines(const ScriptEnv& env);

struct AdminCommandParts {
  std::vector<std::string> node_path;  // admin_node_path_list() outside the home
  std::string base_url;
  std::optional<std::string> user;  // set only for a user other than root
  std::optional<std::string> home;
  std::string script_path;
  std::string script_sha256;  // lower-case hex digest of the file's content
  std::size_t script_bytes = 0;
  std::string marker;  // see admin_check_marker()
  // admin_node_path_list() inside the home: anything of the user's can write
  // there, so these come after root's own search path and cannot stand in
  // for a system command (bash among them).
  std::vector<std::string> user_node_path;
};
// The privileged side first copies the user's file into a fresh directory of
// its own (at most one byte more than was written), opens the copy and
// removes it with its directory, then checks the open copy (owned by root,
// same digest) and only then runs it through /proc/$$/fd/3:
//   d=$(umask 077 && mktemp -d) || REFUSE copy; (umask 077 && set -C &&
//   head -c <bytes+1> -- '<file>' > "$d/s") && exec 3< "$d/s"; k=$?;
//   rm -f -- "$d/s"; rmdir -- "$d"; [ "$k" = 0 ] || REFUSE copy;
//   [ -O /dev/fd/3 ] && [ "$(sha256sum < /dev/fd/3)" = '<digest>  -' ] || REFUSE changed;
//   PATH='…':$PATH[:'…'] TEMBRIX_BASE_URL='…' [SUDO_USER='…' USER='…'] [HOME='…'] /usr/bin/env bash /proc/$$/fd/3 3<&-
// where REFUSE <why> is { echo '<marker> <why>' >&2; exit 125; }.
std::string admin_command_line(const AdminCommandParts& parts);
// The assignments of the privileged command, each followed by a space:
// PATH='…':$PATH[:'…'] TEMBRIX_BASE_URL='…' [SUDO_USER='…' USER='…'] [HOME='…']
std::string admin_assignments(const AdminCommandParts& parts);
// The exit status of a refused check; a marker line on standard error tells
// it apart from a script that ends with the same status.
inline constexpr int admin_check_status = 125;
// "tembrix-admin-check-<random>": new for every run.
std::string admin_check_marker();
// The error for an answer in which the privileged check refused the file,
// or nothing when the helper ran the script (or never got that far).
std::optional<std::string> refused_check_error(const RunScriptResult& result, std::string_view marker);
inline constexpr const char* script_changed_text =
    "verify script: the script file changed before it could run as administrator; it was not run";
inline constexpr const char* script_not_copied_text =
    "verify script: the script file could not be copied for the administrator run; it was not run";
// Lower-case hex SHA-256 of `bytes`.
std::string sha256_hex(std::string_view bytes);
// True when `path` is `dir` or lies below it, compared as text.
bool inside_dir(std::string_view path, std::string_view dir);
// The USER value to hand on: set, not empty and not "root".
std::optional<std::string> handed_on_user(const char* user_variable);

}  // namespace tembrix::scripts
