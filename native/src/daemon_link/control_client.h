#pragma once
// The daemon's control socket: one fresh connection per request, one compact
// JSON line out, one JSON line back within a deadline, then closed. Blocking:
// call it from a runtime worker, never from the UI thread.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tembrix::daemon_link {

inline constexpr std::chrono::milliseconds control_reply_deadline{5000};

// The most a reply may hold. No answer the program uses comes near it; a
// peer that sends more is refused rather than allowed to fill memory.
inline constexpr std::size_t control_reply_limit = std::size_t{16} << 20;

// TEMBRIX_CONTROL_SOCKET verbatim, else the first existing socket of the
// system, data and config directories.
std::expected<std::filesystem::path, std::string> control_socket_path();

// "tray_" + whole microseconds since the epoch ("tray_0" before it).
std::string request_id(std::chrono::system_clock::time_point now);

// The bytes sent: "id" and "action" first, then the caller's members (which
// may replace them), written compactly in byte order of the names, plus "\n".
std::string request_line(const std::string& action, const nlohmann::json& params,
                         std::chrono::system_clock::time_point now);

// What the bytes read back mean: the "error" string as a failure, otherwise
// a copy of "result" (null when absent or when the reply is not an object).
std::expected<nlohmann::json, std::string> interpret_reply(std::string_view reply);

// One whole exchange. The deadline covers all of the reading after the write;
// connecting and writing are each bounded by the same length of time, so a
// peer that never accepts or never reads cannot hold the caller forever.
std::expected<nlohmann::json, std::string> control_request(const std::string& action,
                                                           const nlohmann::json& params = nlohmann::json::object(),
                                                           std::chrono::milliseconds deadline = control_reply_deadline);

}  // namespace tembrix::daemon_link
