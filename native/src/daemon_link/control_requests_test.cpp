/*
 * Runs the control requests, and the page commands built on them, against a ScriptedDaemon on a
 * socket in a temporary directory, then compares both the outcome and the request that arrived.
 * The Requests fixture points TEMBRIX_CONTROL_SOCKET at that socket, so a test constructs its
 * daemon on socket_path() before it makes the call. PageCommands adds a filled command table and
 * takes a command from page arguments to its answer. A test that reads the request through
 * received must have sent exactly one to that daemon.
 */
#include "daemon_link/control_requests.h"

#include <gtest/gtest.h>

#include "daemon_link/commands.h"
#include "daemon_link/test_support.h"
#include "testing/fixtures.h"

namespace tembrix::daemon_link {
namespace {

using daemon_link::ScriptedDaemon;
using daemon_link::send_text;
using nlohmann::json;
using testing::ScopedEnv;
using testing::TempDir;

// The request as the daemon received it, without the id that changes.
json received(const ScriptedDaemon& daemon) {
  auto requests = daemon.requests();
  // A wrong count becomes a JSON string, which equals no expected object, so the caller's
  // comparison fails and prints the count. It also keeps requests[0] from reading an empty list.
  if (requests.size() != 1) return json("expected one request, got " + std::to_string(requests.size()));
  json request = json::parse(requests[0]);
  // Only the prefix of the id is predictable. With the id erased, callers compare the whole
  // object, so an unexpected extra member fails too.
  EXPECT_TRUE(request["id"].get<std::string>().starts_with("tray_"));
  request.erase("id");
  return request;
}

// The script ignores the request and sends the same line whatever was asked. The line goes out as
// given, so the replies in these tests carry their own newline.
ScriptedDaemon::Script replying(std::string line) {
  return [line = std::move(line)](int fd, const std::string&) { send_text(fd, line); };
}

class Requests : public ::testing::Test {
 protected:
  std::filesystem::path socket_path() const { return dir / "control.sock"; }

  // Must stay ahead of override_path, whose initializer calls socket_path() and so needs dir
  // already built.
  TempDir dir{"tembrix-req-"};
  ScopedEnv override_path{"TEMBRIX_CONTROL_SOCKET", socket_path().string()};
};

TEST_F(Requests, RefreshConnectUrlTakesTheUrlOfTheResult) {
  struct Row {
    std::string reply;
    std::expected<std::string, std::string> outcome;
  } rows[] = {
      {R"({"id":"x","result":{"url":"https://x/api/connect/TBX-AB12","code":"TBX-AB12"}})"
       "\n",
       "https://x/api/connect/TBX-AB12"},
      {R"({"result":{"url":""}})"
       "\n",
       ""},
      {R"({"result":{"code":"TBX-AB12"}})"
       "\n",
       std::unexpected("control socket returned no url")},
      {R"({"result":{"url":5}})"
       "\n",
       std::unexpected("control socket returned no url")},
      {R"({"result":"https://x"})"
       "\n",
       std::unexpected("control socket returned no url")},
      {R"({"error":"rate limited","result":{"url":"u"}})"
       "\n",
       std::unexpected("rate limited")},
  };
  // A fresh daemon for each row keeps the request count at one. The last row carries both an error
  // and a usable url, and the error wins.
  for (const auto& row : rows) {
    ScriptedDaemon daemon(socket_path(), replying(row.reply));
    EXPECT_EQ(daemon_link::refresh_connect_url(), row.outcome) << row.reply;
    EXPECT_EQ(received(daemon), (json{{"action", "refresh_connect_code"}, {"actor", "desktop_boot"}}));
  }
}

// Does not use the Requests fixture, whose override would name a socket path outright. Here the
// lookup has to fail in its default places, with HOME moved to an empty directory.
TEST(RequestsWithoutDaemon, RefreshReportsTheMissingSocket) {
  TempDir home;
  ScopedEnv home_env("HOME", home.path().string());
  ScopedEnv no_override("TEMBRIX_CONTROL_SOCKET", std::nullopt);
  // HOME does not move this path. A daemon behind it would change the outcome and would receive
  // the resume and quit sent below.
  if (std::filesystem::exists("/var/tembrix/control.sock")) GTEST_SKIP() << "a system daemon socket exists here";
  EXPECT_EQ(daemon_link::refresh_connect_url(),
            std::unexpected("daemon control socket not found (is Tembrix running?)"));
  // The fire-and-forget senders swallow the same failure.
  daemon_link::send_resume();
  daemon_link::send_quit();
}

// Each sender has its own block and daemon, so received finds a single request in each. One reply
// is a null result and the other an error, and neither reaches the caller of a void sender.
TEST_F(Requests, SendersUseTheirActors) {
  {
    ScriptedDaemon daemon(socket_path(), replying("{\"result\":null}\n"));
    daemon_link::send_resume();
    EXPECT_EQ(received(daemon), (json{{"action", "resume"}, {"actor", "desktop_open"}}));
  }
  {
    ScriptedDaemon daemon(socket_path(), replying("{\"error\":\"already quitting\"}\n"));
    daemon_link::send_quit();
    EXPECT_EQ(received(daemon), (json{{"action", "quit"}, {"actor", "desktop_tray"}}));
    // On the wire the members come in byte order of their names.
    EXPECT_TRUE(daemon.requests()[0].starts_with(R"({"action":"quit","actor":"desktop_tray","id":"tray_)"));
  }
}

TEST(ActivityLimit, ClampedToOneThroughFiveHundred) {
  struct Row {
    std::optional<std::uint32_t> requested;
    std::uint32_t sent;
  } rows[] = {{std::nullopt, 50}, {0, 1}, {1, 1}, {499, 499}, {500, 500}, {501, 500}, {100000, 500}, {UINT32_MAX, 500}};
  // The rows sit on both sides of each bound: 0 and 1 both send 1, 499 passes through, 500 and 501
  // both send 500.
  for (const auto& row : rows) EXPECT_EQ(daemon_link::activity_limit(row.requested), row.sent);
}

// The page commands, from the arguments a page passes to what the daemon gets.
class PageCommands : public Requests {
 protected:
  // By now the base fixture has set the socket variable and table is constructed, so the commands
  // can be registered.
  PageCommands() { daemon_link::add_daemon_link_commands(table); }

  // Stops before the work runs, so a test can see arguments refused while nothing has been sent.
  std::expected<bridge::Work, std::string> prepare(const std::string& name, bridge::json args) {
    const bridge::Command* command = table.find(name);
    if (!command) return std::unexpected("no command " + name);
    return command->prepare(bridge::Invocation{.command = name, .args = std::move(args)});
  }
  // Gets an answer in the way the command's runs value demands: through start and a callback for a
  // deferred one, otherwise by running the prepared work right here on the test's thread. An
  // unknown name falls through to prepare, which reports it.
  bridge::Answer call(const std::string& name, bridge::json args = bridge::json::object()) {
    const bridge::Command* command = table.find(name);
    if (command && command->runs == bridge::Runs::deferred) {
      // Without a head start the status is read and answered at once.
      std::optional<bridge::Answer> later;
      // The callback refers to a local, so this suits only commands that answer before start
      // returns; otherwise the result is "not answered". Moving args here is fine because this
      // branch always returns.
      auto started = command->start(bridge::Invocation{.command = name, .args = std::move(args)},
                                    [&later](bridge::Answer answer) { later = std::move(answer); });
      if (!started) return std::unexpected(started.error());
      if (!later) return std::unexpected("not answered");
      return *later;
    }
    auto work = prepare(name, std::move(args));
    if (!work) return std::unexpected(work.error());
    return (*work)();
  }

  bridge::CommandTable table;
};

TEST_F(PageCommands, LocalActivitySendsTheClampedLimit) {
  struct Row {
    bridge::json args;
    int sent;
  } rows[] = {
      {bridge::json::object(), 50}, {{{"limit", nullptr}}, 50}, {{{"limit", 0}}, 1},
      {{{"limit", 499}}, 499},      {{{"limit", 100000}}, 500}, {nullptr, 50},
  };
  // Null arguments, an empty object and a null limit all mean that no limit was given, hence 50. A
  // limit of 0 was given, so it is clamped to 1.
  for (const auto& row : rows) {
    ScriptedDaemon daemon(socket_path(), replying(R"({"result":[{"action":"status"}]})"
                                                  "\n"));
    auto answer = call("local_activity", row.args);
    ASSERT_TRUE(answer) << row.args.dump() << ": " << answer.error();
    EXPECT_EQ(answer->dump(), R"([{"action":"status"}])");
    EXPECT_EQ(received(daemon), (json{{"action", "local_activity"}, {"limit", row.sent}})) << row.args.dump();
  }
}

TEST_F(PageCommands, LocalActivityRejectsBadLimitsBeforeSending) {
  ScriptedDaemon daemon(socket_path(), replying("{\"result\":[]}\n"));
  // These are refused rather than clamped: a negative number, a fraction, a string, and
  // 4294967296, which is one more than 32 bits hold. A single daemon serves the whole loop because
  // none of them may connect to it.
  for (const auto& limit : {bridge::json(-1), bridge::json(1.5), bridge::json("10"), bridge::json(4294967296LL)}) {
    auto work = prepare("local_activity", {{"limit", limit}});
    ASSERT_FALSE(work) << limit.dump();
    EXPECT_TRUE(work.error().starts_with("invalid args `limit` for command `local_activity`: ")) << work.error();
  }
  EXPECT_EQ(daemon.connections(), 0);
}

TEST_F(PageCommands, InjectMapsAgentNameAndPassesTheResultThrough) {
  ScriptedDaemon daemon(socket_path(), replying(R"({"result":{"delivered":true,"agent":"scout"}})"
                                                "\n"));
  // The page writes agentName and the daemon receives agent_name. The one-space text has to arrive
  // untrimmed.
  auto answer = call("inject_into_local", {{"agentName", "scout"}, {"text", " "}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, (bridge::json{{"agent", "scout"}, {"delivered", true}}));
  EXPECT_EQ(received(daemon),
            (json{{"action", "inject_into"}, {"actor", "dashboard_whisper"}, {"agent_name", "scout"}, {"text", " "}}));
}

TEST_F(PageCommands, InjectRefusesEmptyTextsWithoutContactingTheDaemon) {
  // No daemon at all: an attempt to connect would give a connect error.
  ScopedEnv missing("TEMBRIX_CONTROL_SOCKET", (dir / "missing.sock").string());
  EXPECT_EQ(call("inject_into_local", {{"agentName", ""}, {"text", "hello"}}),
            std::unexpected("agent_name and text required"));
  EXPECT_EQ(call("inject_into_local", {{"agentName", "scout"}, {"text", ""}}),
            std::unexpected("agent_name and text required"));
  // An absent key already fails in prepare and is named as the page spells it. An empty value gets
  // the message of inject_into_local instead, which says agent_name.
  EXPECT_EQ(prepare("inject_into_local", {{"text", "hello"}}).error(),
            "command inject_into_local missing required key agentName");
}

TEST_F(PageCommands, DaemonErrorsReachThePageUnchanged) {
  ScriptedDaemon daemon(socket_path(), replying(R"({"error":"no such agent: ghost"})"
                                                "\n"));
  EXPECT_EQ(call("inject_into_local", {{"agentName", "ghost"}, {"text", "hi"}}),
            std::unexpected("no such agent: ghost"));
}

// The three background commands block on the socket exchange, so running one as immediate would
// hold up the calling thread for its whole length.
TEST_F(PageCommands, EveryCommandRunsWhereItShould) {
  struct Row {
    const char* name;
    bridge::Runs runs;
  } rows[] = {
      {"daemon_status", bridge::Runs::deferred},         {"read_connect_info", bridge::Runs::immediate},
      {"is_installed_check", bridge::Runs::immediate},   {"boot_url", bridge::Runs::immediate},
      {"refresh_connect_url", bridge::Runs::background}, {"local_activity", bridge::Runs::background},
      {"inject_into_local", bridge::Runs::background},
  };
  for (const auto& row : rows) {
    const bridge::Command* command = table.find(row.name);
    ASSERT_NE(command, nullptr) << row.name;
    EXPECT_EQ(command->runs, row.runs) << row.name;
  }
}

TEST_F(PageCommands, DaemonStatusAnswerKeepsItsKeyOrder) {
  TempDir home;
  ScopedEnv home_env("HOME", home.path().string());
  auto answer = call("daemon_status");
  ASSERT_TRUE(answer);
  // Compared as text, because the order of the keys is part of what pages rely on.
  EXPECT_EQ(answer->dump(), R"({"alive":false,"pid":null,"connect_url":null,"version_hash":null})");
  // The same missing file that daemon_status shows as a null connect_url is an error here.
  EXPECT_EQ(call("read_connect_info"), std::unexpected("read connect_info: No such file or directory"));
}

}  // namespace
}  // namespace tembrix::daemon_link
