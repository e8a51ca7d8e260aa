/*
 * Turns one download-and-run routine into two bridge commands that differ only in the runner and
 * the wording for the log. Arguments are decoded when a call is prepared, so a malformed call
 * fails before any work exists; the returned work then downloads, runs and reports. A failed
 * download or run becomes the error text.
 */
#include "scripts/commands.h"

#include <glib.h>

#include "config/app_config.h"
#include "scripts/fetch_script.h"
#include "scripts/run_script.h"
#include "scripts/script_log.h"
#include "scripts/script_runs.h"

namespace tembrix::scripts {
namespace {

using bridge::Answer;
using bridge::Command;
using bridge::Invocation;
using bridge::Runs;
using bridge::Work;

using Runner = std::expected<RunScriptResult, std::string> (*)(const std::string&, const ScriptEnv&);

Command remote_script_command(Runner run, const char* mode) {
  return Command{Runs::background, [run, mode](const Invocation& call) -> std::expected<Work, std::string> {
                   auto args = decode_run_script_args(call);
                   if (!args) return std::unexpected(args.error());
                   // The work owns its arguments, because it may run after the invocation they
                   // were decoded from is gone.
                   return Work([run, mode, args = std::move(*args)]() -> Answer {
                     FetchOptions options;
                     options.extra_ca_pem = config::dev_cert_pem();
                     options.extra_ca_host = config::product_domain();
                     auto text = fetch_script(args.url, options);
                     if (!text) {
                       log_script_download_failed(args.url, text.error());
                       return std::unexpected(text.error());
                     }
                     g_debug("script downloaded from %s: %zu bytes", address_without_query(args.url).c_str(),
                             text->size());
                     // The lambda limits the marker's life to the run itself: the download is not
                     // covered, and the marker is gone before logging.
                     auto result = [&] {
                       // The daemon watcher leaves the daemon to the script meanwhile.
                       const ScriptRunUnderWay running;
                       return run(*text, args.env);
                     }();
                     // Logged before the error check, so both outcomes are recorded; of the
                     // environment only its size is passed.
                     log_script_outcome(mode, args.url, args.env.size(), result);
                     if (!result) return std::unexpected(result.error());
                     return result->to_json();
                   });
                 }};
}

}  // namespace

void add_scripts_commands(bridge::CommandTable& table) {
  table.add("run_remote_script", remote_script_command(run_user_script, "as the user"));
  table.add("run_remote_script_admin", remote_script_command(run_admin_script, "as administrator"));
}

}  // namespace tembrix::scripts
