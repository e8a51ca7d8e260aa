#pragma once
// Running a downloaded script: as the user (bash reads it on standard input)
// or as administrator (a private temporary file run by bash under a graphical
// privilege helper). A script that runs and fails is an answer, not an error.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/command.h"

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
// temporary file, runs it through `run_privileged` and removes the file.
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
  std::vector<std::string> node_path;   // admin_node_path_list()
  std::string base_url;
  std::optional<std::string> user;      // set only for a user other than root
  std::optional<std::string> home;
  std::string script_path;
};
// PATH='…':$PATH TEMBRIX_BASE_URL='…' [SUDO_USER='…' USER='…'] [HOME='…'] /usr/bin/env bash '…'
std::string admin_command_line(const AdminCommandParts& parts);
// The USER value to hand on: set, not empty and not "root".
std::optional<std::string> handed_on_user(const char* user_variable);
// <TMPDIR or /tmp>/tembrix-install-<micros>.sh (an empty TMPDIR counts as unset).
std::filesystem::path admin_script_path(const char* tmpdir_variable, std::int64_t micros);
// Creates `path` as a new file of mode 0700 (never through an existing name
// or link) holding `content`. Error texts start "write script: "; a file it
// created is gone again after a failure.
std::expected<void, std::string> write_private_script(const std::filesystem::path& path, std::string_view content);

}  // namespace tembrix::scripts
