/*
 * Checks the control client in three stages. The pure functions that build a request and interpret
 * a reply are run against tables of exact text. Whole exchanges then go over real Unix sockets to
 * a scripted peer, covering split replies, silence, early hang-ups and unusable addresses. Last
 * comes the search for a socket when no override is set. The later stages steer the client through
 * environment variables, so a test sets these, and starts its peer, before it sends a request.
 */
#include "daemon_link/control_client.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/environment.h"
#include "base/text.h"
#include "daemon_link/json_text.h"
#include "daemon_link/locations.h"
#include "daemon_link/test_support.h"
#include "testing/fixtures.h"

namespace tembrix::daemon_link {
namespace {

using namespace std::chrono_literals;
using daemon_link::ScriptedDaemon;
using daemon_link::send_text;
using nlohmann::json;
using testing::ScopedEnv;
using testing::TempDir;

// Gives the tests a fixed clock, so that the id in a request line can be compared exactly.
std::chrono::system_clock::time_point at_micros(long long micros) {
  return std::chrono::system_clock::time_point(std::chrono::microseconds(micros));
}

// The rows list members in other orders than they are expected in: "text" is given first in the
// inject_into row and comes out last. Control characters are escaped, while valid UTF-8 passes
// through unescaped.
TEST(RequestLine, CompactSortedMembersAndNewline) {
  struct Row {
    std::string action;
    json params;
    std::string line;
  } rows[] = {
      {"quit", {{"actor", "desktop_tray"}}, R"({"action":"quit","actor":"desktop_tray","id":"tray_1700000000123456"})"},
      {"refresh_connect_code", json::object(), R"({"action":"refresh_connect_code","id":"tray_1700000000123456"})"},
      {"local_activity", {{"limit", 50}}, R"({"action":"local_activity","id":"tray_1700000000123456","limit":50})"},
      {"inject_into",
       {{"text", "say \"hi\"\n\x01 caf\xc3\xa9"}, {"agent_name", "scout"}, {"actor", "dashboard_whisper"}},
       R"({"action":"inject_into","actor":"dashboard_whisper","agent_name":"scout","id":"tray_1700000000123456",)"
       R"("text":"say \"hi\"\n\u0001 caf)"
       "\xc3\xa9"
       R"("})"},
      // A caller's "id" or "action" replaces the built-in one.
      {"status", {{"id", "mine"}, {"action", "other"}}, R"({"action":"other","id":"mine"})"},
  };
  // The rows leave out the newline that ends a request; it is added here for each of them.
  for (const auto& row : rows)
    EXPECT_EQ(daemon_link::request_line(row.action, row.params, at_micros(1700000000123456)), row.line + "\n");
}

// Times before the epoch are clamped, so -5 gives the same id as 0. 1000001 is one second and one
// microsecond, and shows that nothing is rounded to seconds.
TEST(RequestLine, IdBeforeTheEpochIsZero) {
  EXPECT_EQ(daemon_link::request_id(at_micros(-5)), "tray_0");
  EXPECT_EQ(daemon_link::request_id(at_micros(0)), "tray_0");
  EXPECT_EQ(daemon_link::request_id(at_micros(1000001)), "tray_1000001");
}

// Only a string counts as an error, even an empty one; null or 5 under "error" is passed over and
// "result" is used. Valid JSON without a result, or that is no object, gives null and not a
// failure. Text after the first newline is never parsed, so it may be anything that is valid
// UTF-8.
TEST(InterpretReply, ResultErrorAndFirstLine) {
  struct Row {
    std::string reply;
    std::expected<json, std::string> outcome;
  } rows[] = {
      {"{\"result\":{\"url\":\"u\"}}\n", json{{"url", "u"}}},
      {"{\"error\":null,\"result\":{\"a\":1}}\n", json{{"a", 1}}},
      {"{\"error\":\"boom\",\"result\":1}\n", std::unexpected("boom")},
      {"{\"error\":\"\"}\n", std::unexpected("")},
      {"{\"error\":5,\"result\":2}\n", json(2)},
      {"42\n", json(nullptr)},
      {"[1]\n", json(nullptr)},
      {"{\"id\":\"tray_1\"}\n", json(nullptr)},
      {"{\"result\":1}", json(1)},
      {"  {\"result\":1}\r\n", json(1)},
      {"{\"result\":1}\n{\"result\":2}\n", json(1)},
      {"{\"result\":1}\nnot json at all", json(1)},
  };
  for (const auto& row : rows) EXPECT_EQ(daemon_link::interpret_reply(row.reply), row.outcome) << row.reply;
}

// An empty line is a parse failure too, as is text following a complete value. The message gives
// the position and then the offending line in parentheses.
TEST(InterpretReply, ParseFailuresNameTheLine) {
  for (const std::string line : {"", "{\"result\":1} x", "{\"result\":", "nope"}) {
    auto outcome = daemon_link::interpret_reply(line + "\n");
    ASSERT_FALSE(outcome) << line;
    EXPECT_TRUE(outcome.error().starts_with("parse response: ")) << outcome.error();
    EXPECT_TRUE(outcome.error().ends_with(" (" + line + ")")) << outcome.error();
    EXPECT_NE(outcome.error().find("line 1, column"), std::string::npos) << outcome.error();
  }
}

TEST(InterpretReply, NestingBeyondTheLimitIsAParseFailure) {
  // Copying or writing out a value recurses once per level: a reply of a few
  // hundred kilobytes of brackets would overflow the worker's stack.
  const auto nested = [](size_t depth) {
    // The object is itself one level, so depth - 1 arrays go inside it: nested(3) is
    // {"result":[[]]}.
    return "{\"result\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  const size_t json_nesting_limit = base::json_nesting_limit;
  const auto deepest = daemon_link::interpret_reply(nested(json_nesting_limit) + "\n");
  ASSERT_TRUE(deepest) << deepest.error().substr(0, 200);
  // The result comes without the enclosing object, which leaves one level fewer than the limit.
  EXPECT_EQ(deepest->dump(), std::string(json_nesting_limit - 1, '[') + std::string(json_nesting_limit - 1, ']'));
  // One level too many pins the exact limit; a million shows that the parser stops at the limit
  // instead of first descending through the whole input.
  for (const size_t depth : {json_nesting_limit + 1, size_t{1'000'000}}) {
    const std::string line = nested(depth);
    auto outcome = daemon_link::interpret_reply(line + "\n");
    ASSERT_FALSE(outcome) << depth;
    EXPECT_TRUE(outcome.error().starts_with("parse response: parse error at line 1, column ")) << depth;
    EXPECT_TRUE(outcome.error().ends_with(" (" + line + ")")) << depth;
  }
}

// The encoding is checked before the first line is cut out, so a bad byte after a good line still
// fails the reply. Indexes count from the start of the buffer: {"result":1} takes bytes 0 to 11
// and the newline 12, which puts the stray byte at 13.
TEST(InterpretReply, WholeBufferMustBeUtf8) {
  struct Row {
    std::string reply, error;
  } rows[] = {
      {"{\"result\":\"a\xff\"}\n", "utf8: invalid utf-8 sequence of 1 bytes from index 12"},
      {"{\"result\":1}\n\xc3(", "utf8: invalid utf-8 sequence of 1 bytes from index 13"},
      {"{\"result\":1}\n\xf0\x9f\x98", "utf8: incomplete utf-8 byte sequence from index 13"},
      {"\xed\xa0\x80", "utf8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"ok\xe2\x82x", "utf8: invalid utf-8 sequence of 2 bytes from index 2"},
  };
  for (const auto& row : rows) EXPECT_EQ(daemon_link::interpret_reply(row.reply), std::unexpected(row.error));
}

// A socket in a temporary directory named by the override variable.
class ControlSocket : public ::testing::Test {
 protected:
  std::filesystem::path socket_path() const { return dir / "control.sock"; }

  // Must be declared before override_path, whose initializer calls socket_path() and so reads
  // `dir`. Members are destroyed in reverse, so the variable's guard also ends before the
  // directory does.
  TempDir dir{"tembrix-ctl-"};
  ScopedEnv override_path{"TEMBRIX_CONTROL_SOCKET", socket_path().string()};
};

// The same rules as in the InterpretReply tables, now with the reading in play: a reply may arrive
// in pieces, and the peer's close ends it as well as a newline does.
TEST_F(ControlSocket, ScriptedRepliesOverARealSocket) {
  struct Row {
    const char* what;
    std::vector<std::string> writes;  // sent one after the other, then the peer closes
    std::expected<json, std::string> outcome;
  } rows[] = {
      {"two writes",
       {"{\"result\":{\"url\":", "\"https://x/api/connect/A\"}}\n"},
       json{{"url", "https://x/api/connect/A"}}},
      {"close without newline", {"{\"result\":{\"ok\":true}}"}, json{{"ok", true}}},
      {"error string",
       {"{\"id\":\"x\",\"error\":\"unknown action: status\",\"result\":1}\n"},
       std::unexpected("unknown action: status")},
      {"error null", {"{\"error\":null,\"result\":{\"n\":1}}\n"}, json{{"n", 1}}},
      {"bare number", {"7\n"}, json(nullptr)},
      {"several lines", {"{\"result\":\"first\"}\n{\"result\":\"second\"}\n"}, json("first")},
      {"invalid utf-8",
       {"{\"result\":\"\xc0\"}\n"},
       std::unexpected("utf8: invalid utf-8 sequence of 1 bytes from index 11")},
  };
  for (const auto& row : rows) {
    // A new peer for each row, all on the same path. It is destroyed at the end of the loop's
    // body, before the next one takes the path, and its script refers to `row`, so it must not
    // outlive the iteration.
    ScriptedDaemon daemon(socket_path(), [&](int fd, const std::string&) {
      for (size_t i = 0; i < row.writes.size(); ++i) {
        // A pause between writes so the client sees them as separate reads.
        if (i) std::this_thread::sleep_for(20ms);
        send_text(fd, row.writes[i]);
      }
    });
    EXPECT_EQ(daemon_link::control_request("status", {{"actor", "test"}}), row.outcome) << row.what;
    // One call makes one request, with no retry. This is an ASSERT because the next line reads the
    // first element.
    ASSERT_EQ(daemon.requests().size(), 1u) << row.what;
    const std::string request = daemon.requests()[0];
    // The id holds the current time, so only the text around it is compared. It sorts last here,
    // so the line ends with the id's closing quote, the brace and the newline.
    EXPECT_TRUE(request.starts_with(R"({"action":"status","actor":"test","id":"tray_)")) << request;
    EXPECT_TRUE(request.ends_with("\"}\n")) << request;
  }
}

// A close before any byte is not a read error: the reply is an empty string, which then fails to
// parse. That is why the message ends with empty parentheses.
TEST_F(ControlSocket, NothingSentBackIsAParseFailure) {
  ScriptedDaemon daemon(socket_path(), [](int, const std::string&) {});
  auto outcome = daemon_link::control_request("status");
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().starts_with("parse response: ")) << outcome.error();
  EXPECT_TRUE(outcome.error().ends_with(" ()")) << outcome.error();
}

TEST_F(ControlSocket, SilentDaemonTimesOut) {
  // The peer keeps the connection open without answering, so only the deadline can end the read; a
  // close would give a parse failure instead.
  ScriptedDaemon daemon(socket_path(), [](int fd, const std::string&) { daemon_link::wait_for_close(fd); });
  // 200 ms in place of the default 5 seconds keeps the test short.
  EXPECT_EQ(daemon_link::control_request("status", json::object(), 200ms), std::unexpected("daemon control: timeout"));
  // A partial line does not end the wait either.
  ScriptedDaemon partial(dir / "partial.sock", [](int fd, const std::string&) {
    // These bytes have no newline, so the client goes on reading, and what is left of the same
    // deadline still applies.
    send_text(fd, "{\"result\":");
    daemon_link::wait_for_close(fd);
  });
  // Replaces the fixture's override, so the second request goes to the partial peer.
  ScopedEnv other("TEMBRIX_CONTROL_SOCKET", (dir / "partial.sock").string());
  EXPECT_EQ(daemon_link::control_request("status", json::object(), 200ms), std::unexpected("daemon control: timeout"));
}

TEST_F(ControlSocket, PeerClosingBeforeReadingIsAWriteFailure) {
  ScriptedDaemon daemon(
      socket_path(), [](int, const std::string&) {}, /*read_request=*/false);
  // Far more than the socket buffers hold, so the write is still going on
  // when the peer hangs up.
  auto outcome = daemon_link::control_request("inject_into", {{"text", std::string(16 << 20, 'x')}});
  ASSERT_FALSE(outcome);
  // Only the step is compared, because the system error can depend on how far the write had got
  // when the peer closed.
  EXPECT_TRUE(outcome.error().starts_with("write: ")) << outcome.error();
}

// The file exists but nobody listens on it, so the refusal comes from connect and names the path,
// unlike the "not found" text of a failed search.
TEST_F(ControlSocket, StaleSocketFileIsRefused) {
  daemon_link::leave_stale_socket(socket_path());
  EXPECT_EQ(daemon_link::control_request("status"),
            std::unexpected("connect " + socket_path().string() + ": Connection refused"));
}

TEST_F(ControlSocket, OverrideIsUsedEvenWhenItIsMissing) {
  // A live socket in the data directory is not tried when the override is set.
  ScopedEnv home("HOME", dir.path().string());
  // The directory has to exist before the peer can create its socket file in it.
  std::filesystem::create_directories(dir / ".tembrix");
  ScriptedDaemon daemon(dir / ".tembrix/control.sock",
                        [](int fd, const std::string&) { send_text(fd, "{\"result\":1}\n"); });
  const std::string missing = (dir / "missing.sock").string();
  ScopedEnv override_missing("TEMBRIX_CONTROL_SOCKET", missing);
  EXPECT_EQ(daemon_link::control_request("status"),
            std::unexpected("connect " + missing + ": No such file or directory"));
  // The error alone would not prove that the live socket was left alone; the count does.
  EXPECT_EQ(daemon.connections(), 0);
}

TEST_F(ControlSocket, EmptyOverrideReachesNoAbstractSocket) {
  // An empty path would make an address in the abstract namespace, where any
  // local user may listen without a file or its permissions.
  ScriptedDaemon impostor("", [](int fd, const std::string&) { send_text(fd, "{\"result\":{\"url\":\"x\"}}\n"); });
  ScopedEnv empty("TEMBRIX_CONTROL_SOCKET", "");
  // The client refuses the empty path before it creates a socket. The message still names the
  // path, hence nothing between "connect " and the colon.
  EXPECT_EQ(daemon_link::control_request("refresh_connect_code"),
            std::unexpected("connect : No such file or directory"));
  EXPECT_EQ(impostor.connections(), 0);
}

TEST_F(ControlSocket, AddressTooLongForASocketFailsLikeAConnect) {
  // 5 + 103 = 108 bytes, the full size of sun_path on Linux. With no room left for the ending NUL
  // the client refuses it; 107 bytes would be the longest path that fits.
  const std::string long_path = "/tmp/" + std::string(103, 'a');  // 108 bytes
  ScopedEnv too_long("TEMBRIX_CONTROL_SOCKET", long_path);
  EXPECT_EQ(daemon_link::control_request("status"), std::unexpected("connect " + long_path + ": File name too long"));
}

// Runs the search in an empty home directory with the override unset.
class SocketDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    // The system path is tried too and does not depend on HOME, so a daemon installed on the
    // machine would be found in place of the test's files.
    if (base::path_exists("/var/tembrix/control.sock")) GTEST_SKIP() << "a system daemon socket exists here";
  }
  // Declared before home_env, which takes its path.
  TempDir home{"tembrix-sock-"};
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv no_override{"TEMBRIX_CONTROL_SOCKET", std::nullopt};
};

TEST_F(SocketDiscovery, DataDirectoryBeforeConfigDirectory) {
  // With neither file there, the search itself fails, and control_request passes the same text on
  // without trying to connect.
  EXPECT_EQ(daemon_link::control_socket_path(),
            std::unexpected("daemon control socket not found (is Tembrix running?)"));
  EXPECT_EQ(daemon_link::control_request("status"),
            std::unexpected("daemon control socket not found (is Tembrix running?)"));
  // Existence is all that is tested, not the kind of file.
  testing::write_file(home / ".config/tembrix/control.sock", "");
  EXPECT_EQ(daemon_link::control_socket_path(), home / ".config/tembrix/control.sock");
  testing::write_file(home / ".tembrix/control.sock", "");
  // The data directory's file was written second and still wins: the order of the candidates
  // decides, and the config file is still there.
  EXPECT_EQ(daemon_link::control_socket_path(), home / ".tembrix/control.sock");
}

// The other exchanges name their socket through the override; this one relies on the search, so it
// joins discovery, connection and reply in one call.
TEST_F(SocketDiscovery, ExchangeThroughTheDiscoveredSocket) {
  std::filesystem::create_directories(home / ".tembrix");
  ScriptedDaemon daemon(home / ".tembrix/control.sock",
                        [](int fd, const std::string&) { send_text(fd, "{\"result\":{\"paused\":false}}\n"); });
  auto reply = daemon_link::control_request("resume", {{"actor", "desktop_open"}});
  EXPECT_EQ(reply, (json{{"paused", false}}));
}

}  // namespace
}  // namespace tembrix::daemon_link
