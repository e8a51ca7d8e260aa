#pragma once
// Is a daemon running, where is its last connect URL, is one installed: all
// answered from the daemon's files and a few short probes, afresh each call.
// None of these report errors: whatever cannot be read counts as not found.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tembrix::daemon_link {

struct DaemonStatus {
  bool alive = false;
  std::optional<std::uint32_t> pid;         // set only when alive
  std::optional<std::string> connect_url;   // from disk, alive or not
  std::optional<std::string> version_hash;  // never known; kept for pages

  // Keys in the order pages rely on: alive, pid, connect_url, version_hash.
  nlohmann::ordered_json to_json() const;
};

// Decimal unsigned 32-bit number after trimming white space; one leading "+"
// is accepted.
std::optional<std::uint32_t> parse_pid(std::string_view text);

DaemonStatus daemon_status();
// The pid that proves a daemon alive, found as daemon_status finds it, without
// the connect URL: for callers that need only the alive flag (the setup hook,
// the watcher's poll).
std::optional<std::uint32_t> running_daemon_pid();
std::optional<std::string> read_disk_connect_url();
bool is_installed_check();

// The whole connect-info document of the config directory, whatever its shape.
std::expected<nlohmann::json, std::string> read_connect_info();

}  // namespace tembrix::daemon_link
