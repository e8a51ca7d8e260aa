/*
 * Registers the general system commands in the bridge's table. Commands with arguments work in two
 * stages: the first checks them and returns an error or a piece of work, the second does the work
 * with its own copies. Commands without arguments go through no_args.
 */
#include "system/commands.h"

#include <cstdio>
#include <cstdlib>

#include "system/notifications.h"
#include "system/uninstall_support.h"

namespace tembrix::system {

using bridge::Answer;
using bridge::Command;
using bridge::Invocation;
using bridge::json;
using bridge::Runs;
using bridge::Work;

void add_system_commands(bridge::CommandTable& table, AppState& state, QuitHooks quit) {
  table.add("uninstall_needs_admin",
            bridge::no_args(Runs::immediate, [] { return Answer(json(uninstall_needs_admin())); }));
  // Answers null in every case.
  table.add("app_bundle_path", bridge::no_args(Runs::immediate, [] { return Answer(json(nullptr)); }));

  table.add("quit_app", bridge::no_args(Runs::immediate, [quit = std::move(quit)]() -> Answer {
              // Calling an empty std::function throws, so a hook that was left unset is skipped.
              if (quit.hide_main_window) quit.hide_main_window();
              if (quit.request_exit) quit.request_exit(0);
              // The loop gets no further turn: end now, flushing the streams.
              std::fflush(nullptr);
              std::exit(0);
            }));

  table.add("show_notification",
            Command{Runs::background, [](const Invocation& call) -> std::expected<Work, std::string> {
                      // Checked before any work is queued, so a missing argument is reported at
                      // once. The work copies both strings and does not depend on the call's
                      // lifetime.
                      auto title = bridge::required_string(call, "title");
                      if (!title) return std::unexpected(title.error());
                      auto body = bridge::required_string(call, "body");
                      if (!body) return std::unexpected(body.error());
                      return Work([title = *title, body = *body] {
                        show_notification(title, body);
                        return Answer(json(nullptr));
                      });
                    }});

  // The table entry and the work it makes refer to the state without owning it, so the state must
  // outlive both.
  table.add("set_pending_count",
            Command{Runs::immediate, [&state](const Invocation& call) -> std::expected<Work, std::string> {
                      auto count = bridge::required_u32(call, "count");
                      if (!count) return std::unexpected(count.error());
                      return Work([&state, count = *count] {
                        state.set_pending_count(count);
                        return Answer(json(nullptr));
                      });
                    }});
}

}  // namespace tembrix::system
