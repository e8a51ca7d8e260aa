#pragma once
// The requests the program sends over the control socket. All block on the
// exchange: run them on a runtime worker.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace tembrix::daemon_link {

// A fresh single-use connect URL (possibly empty, as the daemon sent it).
std::expected<std::string, std::string> refresh_connect_url();

// Absent means 50; the daemon is asked for 1 to 500 entries.
std::uint32_t activity_limit(std::optional<std::uint32_t> requested);
std::expected<nlohmann::json, std::string> local_activity(std::optional<std::uint32_t> limit);

// Refused without contacting the daemon when either text is empty.
std::expected<nlohmann::json, std::string> inject_into_local(const std::string& agent_name, const std::string& text);

// Fire and forget: the outcome is dropped once the exchange has completed.
void send_resume();
void send_quit();

}  // namespace tembrix::daemon_link
