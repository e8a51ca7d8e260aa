/*
 * Offers the autostart functions to the bridge as commands without arguments. They run in the
 * background because each waits for a child process, and an error text is passed on unchanged.
 */
#include "system/autostart_commands.h"

#include "system/autostart.h"

namespace tembrix::system {
namespace {

using bridge::Answer;
using bridge::json;
using bridge::Runs;

// A script that ran and failed still answers with its JSON, so the caller has to look at
// exit_code.
Answer as_answer(const std::expected<scripts::RunScriptResult, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  return result->to_json();
}

}  // namespace

void add_autostart_commands(bridge::CommandTable& table) {
  table.add("enable_autostart", bridge::no_args(Runs::background, [] { return as_answer(enable_autostart()); }));
  table.add("disable_autostart", bridge::no_args(Runs::background, [] { return as_answer(disable_autostart()); }));
  table.add("autostart_enabled", bridge::no_args(Runs::background, []() -> Answer {
              auto enabled = autostart_enabled();
              if (!enabled) return std::unexpected(enabled.error());
              return json(*enabled);
            }));
}

}  // namespace tembrix::system
