#pragma once
// Where the daemon keeps its files, and the search path its children get.
// Nothing is cached: the daemon may be installed, started or removed while the
// program runs, so every call looks afresh.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tembrix::daemon_link {

// HOME when set and not empty (raw bytes), else the password database entry
// of the real user id. Absent when neither yields a non-empty value.
std::optional<std::filesystem::path> home_dir();
// The rule behind `home_dir`, on values already looked up (nullptr: HOME unset;
// std::nullopt: no password entry).
std::optional<std::filesystem::path> choose_home_dir(const char* home_variable,
                                                     const std::optional<std::string>& passwd_home);

// home + ".tembrix" and home + ".config/tembrix"; absent without a home.
std::optional<std::filesystem::path> data_dir();
std::optional<std::filesystem::path> config_dir();
// The system-wide install.
std::filesystem::path system_dir();

// Candidates in the order they are consulted; absent directories are left out.
std::vector<std::filesystem::path> pid_file_candidates();         // data, config
std::vector<std::filesystem::path> connect_info_candidates();     // data, config
std::vector<std::filesystem::path> control_socket_candidates();   // system, data, config
std::vector<std::filesystem::path> daemon_program_candidates();   // data, system
std::optional<std::filesystem::path> config_connect_info_path();  // config only
std::optional<std::filesystem::path> daemon_log_path();           // data + "daemon.log"
std::optional<std::filesystem::path> launcher_program_path();     // home + ".local/bin/tembrix"
std::optional<std::filesystem::path> launcher_log_path();         // data + ".boot-daemon.log"

// Built by text from the raw HOME (unset or not UTF-8 counts as ""), not from
// `home_dir`, so an empty HOME gives "/.tembrix/...".
std::filesystem::path setup_trace_path();
std::filesystem::path pause_flag_path();

// TEMBRIX_BASE_URL verbatim when set and UTF-8, else the built-in origin.
std::string base_url();

// The bin directory of the newest nvm runtime, newest meaning last in byte
// order of the version directory names.
std::optional<std::filesystem::path> nvm_node_bin(const std::filesystem::path& home);

// Directories to put in front of a user-mode child's PATH so it finds node.
std::vector<std::string> node_path_prefix();
// The prefix joined with ":", then ":" and `path_value`; std::nullopt when the
// prefix is empty (the child's PATH is then left alone).
std::optional<std::string> prefixed_search_path(const std::vector<std::string>& prefix, std::string_view path_value);
// The PATH a user-mode child gets: `node_path_prefix()` in front of the
// program's PATH as it is (unset read as ""), or std::nullopt.
std::optional<std::string> child_search_path();
// The list placed in an administrator command line.
std::vector<std::string> admin_node_path_list();

}  // namespace tembrix::daemon_link
