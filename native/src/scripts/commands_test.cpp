/*
 * Drives both script commands through a real command table, first with calls that must fail, then
 * with a full download and run against a local server. A recording pkexec is put on PATH, so the
 * administrator run needs no privileges. The second test is skipped when the server cannot start.
 */
#include "scripts/commands.h"

#include <gtest/gtest.h>

#include "scripts/script_runs.h"
#include "scripts/test_support.h"
#include "testing/fixtures.h"

namespace tembrix::scripts {
namespace {

using bridge::Invocation;
using bridge::json;
using testing::ScopedEnv;
using testing::TempDir;

// Folds the two stages into one answer, so a test sees the same error type whether preparing or
// running failed.
bridge::Answer call(const bridge::CommandTable& table, const std::string& name, json args) {
  const bridge::Command* command = table.find(name);
  if (!command) return std::unexpected("no such command");
  auto work = command->prepare(Invocation{name, std::move(args)});
  if (!work) return std::unexpected(work.error());
  return (*work)();
}

TEST(ScriptCommands, BothRunInTheBackgroundAndWantArgs) {
  bridge::CommandTable table;
  scripts::add_scripts_commands(table);
  for (const char* name : {"run_remote_script", "run_remote_script_admin"}) {
    ASSERT_TRUE(table.find(name)) << name;
    EXPECT_EQ(table.find(name)->runs, bridge::Runs::background);
    // The url sits beside args instead of inside it, so preparation itself refuses and nothing is
    // downloaded.
    auto top_level = table.find(name)->prepare(Invocation{name, {{"url", "/install.sh"}}});
    ASSERT_FALSE(top_level);
    EXPECT_EQ(top_level.error(), std::string("command ") + name + " missing required key args");

    auto refused = call(table, name, {{"args", {{"url", "http://example.com/install.sh"}}}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "refusing to fetch script over http") << "download errors pass through";
  }
}

TEST(ScriptCommands, DownloadThenRunAsUserOrThroughTheHelper) {
  auto server = scripts::ScriptServer::start();
  if (!server) GTEST_SKIP() << "node or openssl missing";
  scripts::NoProxyEnvironment no_proxy;
  // Plain HTTP on loopback needs no certificate, which the test build lacks.
  ScopedEnv base("TEMBRIX_BASE_URL", server->http_origin());
  TempDir tmp, bin, records;
  ScopedEnv tmp_env("TMPDIR", tmp.path().string());
  scripts::write_recording_helper(bin.path(), "pkexec", records.path());
  ScopedEnv path("PATH", scripts::path_with(bin.path()));

  bridge::CommandTable table;
  scripts::add_scripts_commands(table);
  const json args = {{"args", {{"url", "/env.sh"}, {"env", {{"GREETING", "hi there"}}}}}};
  for (const char* name : {"run_remote_script", "run_remote_script_admin"}) {
    ScriptRunLook look;
    // A fresh look for each name: the first query must be false, so that the later true can only
    // come from this run.
    ASSERT_FALSE(look.ran_since_last_look());
    auto answer = call(table, name, args);
    ASSERT_TRUE(answer) << name << ": " << answer.error();
    EXPECT_EQ(answer->dump(), R"({"exit_code":0,"stdout":"hi there\n","stderr":""})") << name;
    EXPECT_TRUE(look.ran_since_last_look()) << name << " marks its run for the daemon watcher";
  }
  // Two runs but one recorded call: the run as the user did not go through the helper.
  EXPECT_EQ(testing::recorded_calls(records.path(), "pkexec").size(), 1u);

  auto missing = call(table, "run_remote_script", {{"args", {{"url", "/missing.sh"}}}});
  ASSERT_FALSE(missing);
  // Only the start is compared: rfind from position 0 gives 0 exactly when the text begins with
  // the prefix.
  EXPECT_EQ(missing.error().rfind("fetch script status: ", 0), 0u) << missing.error();
}

}  // namespace
}  // namespace tembrix::scripts
