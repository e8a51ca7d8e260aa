/*
 * Registers the daemon link's page commands and fits each function's result to the bridge's answer
 * type. Commands marked immediate answer within the call. Those with arguments check them first
 * and then return a piece of background work, so a bad argument fails before any work exists. The
 * status command is the exception: it hands its answer to a callback that may run later.
 */
#include "daemon_link/commands.h"

#include "bridge/arguments.h"
#include "daemon_link/control_requests.h"
#include "daemon_link/daemon_status.h"
#include "daemon_link/launcher.h"
#include "daemon_link/status_head_start.h"

namespace tembrix::daemon_link {
namespace {

using bridge::Answer;
using bridge::Command;
using bridge::Invocation;
using bridge::json;
using bridge::Runs;
using bridge::Work;

// Replies from the daemon are plain (sorted) JSON; answers are ordered JSON.
Answer as_answer(const std::expected<nlohmann::json, std::string>& outcome) {
  if (!outcome) return std::unexpected(outcome.error());
  return json(*outcome);
}

// Deferred only so that a call arriving while the start's read still runs
// waits for it instead of scanning the processes a second time.
Command daemon_status_command() {
  return bridge::deferred_call([](const Invocation&, bridge::LaterAnswer answer) -> std::expected<void, std::string> {
    // The callback takes over `answer` and is the one place that uses it; the empty result
    // returned below only says that the call was accepted.
    answer_daemon_status(
        [answer = std::move(answer)](const DaemonStatus& status) { answer(Answer(status.to_json())); });
    return {};
  });
}

Command local_activity_command() {
  return Command{Runs::background, [](const Invocation& call) -> std::expected<Work, std::string> {
                   auto limit = bridge::optional_u32(call, "limit");
                   if (!limit) return std::unexpected(limit.error());
                   // The work holds its own copy of the limit, because it runs after this function
                   // has returned and `call` may be gone.
                   return Work([limit = *limit] { return as_answer(local_activity(limit)); });
                 }};
}

Command inject_into_local_command() {
  return Command{Runs::background, [](const Invocation& call) -> std::expected<Work, std::string> {
                   // The name is checked before the text, so a call lacking both is told about
                   // "agentName".
                   auto agent_name = bridge::required_string(call, "agentName");
                   if (!agent_name) return std::unexpected(agent_name.error());
                   auto text = bridge::required_string(call, "text");
                   if (!text) return std::unexpected(text.error());
                   // Both strings are copied into the work: the locals they come from end when
                   // this function returns.
                   return Work([agent_name = *agent_name, text = *text] {
                     return as_answer(inject_into_local(agent_name, text));
                   });
                 }};
}

}  // namespace

void add_daemon_link_commands(bridge::CommandTable& table) {
  table.add("daemon_status", daemon_status_command());
  table.add("read_connect_info", bridge::no_args(Runs::immediate, [] { return as_answer(read_connect_info()); }));
  table.add("is_installed_check", bridge::no_args(Runs::immediate, [] { return Answer(json(is_installed_check())); }));
  table.add("refresh_connect_url", bridge::no_args(Runs::background, []() -> Answer {
              auto url = refresh_connect_url();
              // A failure passes on its own error text; only a success becomes a JSON value.
              if (!url) return std::unexpected(url.error());
              return json(*url);
            }));
  table.add("local_activity", local_activity_command());
  table.add("inject_into_local", inject_into_local_command());
  table.add("boot_url", bridge::no_args(Runs::immediate, [] { return Answer(json(boot_url())); }));
}

}  // namespace tembrix::daemon_link
