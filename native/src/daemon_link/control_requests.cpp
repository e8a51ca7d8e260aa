/*
 * Each function builds one request and hands it to control_request, which does the exchange.
 * Failures come back to the caller with their text unchanged, except from the two senders, which
 * return nothing.
 */
#include "daemon_link/control_requests.h"

#include <algorithm>

#include "daemon_link/control_client.h"

namespace tembrix::daemon_link {

std::expected<std::string, std::string> refresh_connect_url() {
  auto result = control_request("refresh_connect_code", {{"actor", "desktop_boot"}});
  if (!result) return std::unexpected(result.error());
  // A result that is no object, or a url that is not a string, falls through to the fixed error
  // below.
  if (result->is_object()) {
    auto url = result->find("url");
    if (url != result->end() && url->is_string()) return url->get<std::string>();
  }
  return std::unexpected(std::string("control socket returned no url"));
}

std::uint32_t activity_limit(std::optional<std::uint32_t> requested) {
  // The default goes in before the clamp: absent gives 50, 0 gives 1 and 501 gives 500.
  return std::clamp<std::uint32_t>(requested.value_or(50), 1, 500);
}

std::expected<nlohmann::json, std::string> local_activity(std::optional<std::uint32_t> limit) {
  return control_request("local_activity", {{"limit", activity_limit(limit)}});
}

std::expected<nlohmann::json, std::string> inject_into_local(const std::string& agent_name, const std::string& text) {
  // No trimming: a single space is a text.
  if (agent_name.empty() || text.empty()) return std::unexpected(std::string("agent_name and text required"));
  return control_request("inject_into", {{"actor", "dashboard_whisper"}, {"agent_name", agent_name}, {"text", text}});
}

void send_resume() { (void)control_request("resume", {{"actor", "desktop_open"}}); }

void send_quit() { (void)control_request("quit", {{"actor", "desktop_tray"}}); }

}  // namespace tembrix::daemon_link
