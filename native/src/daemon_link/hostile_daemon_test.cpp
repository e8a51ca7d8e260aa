// The control client against daemons that misbehave on purpose: floods, a
// huge reply, a peer that never reads, never accepts, resets or dies in the
// middle of a request, and replies just inside and just outside the deadline.
// Every exchange must end with one of the client's own error texts, promptly,
// in bounded memory and without leaving a descriptor behind. (Partial lines,
// invalid UTF-8 and a stale socket file are in control_client_test.cpp.)

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/handle.h"
#include "daemon_link/control_client.h"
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
namespace fs = std::filesystem;

const std::string timeout_text = "daemon control: timeout";

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// How far the process's resident memory rose above where it stood while `run`
// ran: the peak is reset first (Linux's clear_refs "5") so earlier tests do not
// count.
template <typename Run>
long peak_growth_kib(Run&& run) {
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = status_kib("VmRSS");
  run();
  return status_kib("VmHWM") - before;
}

void print_figure(const std::string& name, const std::string& value) {
  ::testing::Test::RecordProperty(name, value);
  std::printf("figure: %s %s\n", name.c_str(), value.c_str());
  std::fflush(stdout);
}

size_t open_descriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Sends `total` bytes of `fill` (or, with 0, until the client hangs up) in
// large writes from one reused block, so the peer's own memory stays flat.
void flood(int fd, char fill, size_t total = 0) {
  const std::string block(1 << 20, fill);
  size_t sent = 0;
  while (total == 0 || sent < total) {
    const size_t want = total == 0 ? block.size() : std::min(block.size(), total - sent);
    const ssize_t n = ::send(fd, block.data(), want, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// Waits without reading until the client hangs up, or gives up after `limit`
// so that a client that never does cannot hang the test.
void wait_for_hang_up_without_reading(int fd, std::chrono::milliseconds limit = 20s) {
  pollfd watch{.fd = fd, .events = POLLRDHUP, .revents = 0};
  ::poll(&watch, 1, static_cast<int>(limit.count()));
}

class HostileDaemon : public ::testing::Test {
 protected:
  fs::path socket_path() const { return dir / "control.sock"; }

  TempDir dir{"tembrix-hostile-"};
  ScopedEnv override_path{"TEMBRIX_CONTROL_SOCKET", socket_path().string()};
};

TEST_F(HostileDaemon, FloodWithoutANewlineEndsInBoundedMemory) {
  // As fast as the socket carries bytes, for as long as the client listens:
  // with no bound the reply buffer would grow by gigabytes within the deadline.
  ScriptedDaemon daemon(socket_path(), [](int fd, const std::string&) { flood(fd, 'x'); });
  std::expected<json, std::string> outcome;
  const auto started = std::chrono::steady_clock::now();
  const long growth = peak_growth_kib([&] { outcome = daemon_link::control_request("status"); });
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  EXPECT_EQ(outcome, std::unexpected("read: Message too long"));
  print_figure("flood_peak_rss_growth_kib", std::to_string(growth));
  print_figure("flood_ended_after_ms", std::to_string(took.count()));
  EXPECT_LT(growth, 256 * 1024) << "KiB";
}

TEST_F(HostileDaemon, TrickleWithoutANewlineTimesOut) {
  // Slow enough never to reach the size bound: the deadline ends it.
  ScriptedDaemon daemon(socket_path(), [](int fd, const std::string&) {
    for (int i = 0; i < 2000; ++i) {
      if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1) return;
      std::this_thread::sleep_for(5ms);
    }
  });
  EXPECT_EQ(daemon_link::control_request("status", json::object(), 300ms), std::unexpected(timeout_text));
}

TEST_F(HostileDaemon, HundredMebibyteReplyIsRefused) {
  // A well-formed line, only far too long for any answer the program uses.
  const size_t body = size_t{100} << 20;
  ScriptedDaemon daemon(socket_path(), [&](int fd, const std::string&) {
    send_text(fd, "{\"result\":\"");
    flood(fd, 'y', body);
    send_text(fd, "\"}\n");
  });
  std::expected<json, std::string> outcome;
  const long growth = peak_growth_kib([&] { outcome = daemon_link::control_request("local_activity"); });
  EXPECT_EQ(outcome, std::unexpected("read: Message too long"));
  print_figure("reply_100mib_peak_rss_growth_kib", std::to_string(growth));
  EXPECT_LT(growth, 256 * 1024) << "KiB";
}

TEST_F(HostileDaemon, LargestAcceptedReplyStillArrives) {
  // Just under the bound, a reply is read and parsed as usual.
  const size_t body = daemon_link::control_reply_limit - 64;
  ScriptedDaemon daemon(socket_path(), [&](int fd, const std::string&) {
    send_text(fd, "{\"result\":\"");
    flood(fd, 'z', body);
    send_text(fd, "\"}\n");
  });
  auto outcome = daemon_link::control_request("local_activity");
  ASSERT_TRUE(outcome) << outcome.error().substr(0, 200);
  EXPECT_EQ(outcome->get<std::string>().size(), body);
}

TEST_F(HostileDaemon, CloseInTheMiddleOfALine) {
  ScriptedDaemon daemon(socket_path(), [](int fd, const std::string&) { send_text(fd, "{\"result\":{\"url\":\"htt"); });
  auto outcome = daemon_link::control_request("refresh_connect_code", {{"actor", "desktop_boot"}});
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().starts_with("parse response: ")) << outcome.error();
  EXPECT_TRUE(outcome.error().ends_with(" ({\"result\":{\"url\":\"htt)")) << outcome.error();
}

TEST_F(HostileDaemon, PeerThatNeverReadsALargeRequest) {
  // The request is far larger than the socket buffers, so the write cannot
  // finish; the peer keeps the connection open without reading.
  ScriptedDaemon daemon(
      socket_path(), [](int fd, const std::string&) { wait_for_hang_up_without_reading(fd); }, /*read_request=*/false);
  const auto started = std::chrono::steady_clock::now();
  auto outcome = daemon_link::control_request("inject_into", {{"text", std::string(8 << 20, 't')}}, 300ms);
  EXPECT_EQ(outcome, std::unexpected(timeout_text));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "ended by the deadline, not by the peer giving up";
}

TEST_F(HostileDaemon, PeerThatNeverAccepts) {
  // Once the listen queue is full, connecting waits for room; the deadline
  // ends that wait too.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = daemon_link::socket_address(socket_path());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  std::vector<base::unique_fd> queued;
  for (;;) {
    base::unique_fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) break;
    queued.push_back(std::move(fd));
    ASSERT_LT(queued.size(), 1000u);
  }
  const auto started = std::chrono::steady_clock::now();
  auto outcome = daemon_link::control_request("status", json::object(), 300ms);
  EXPECT_EQ(outcome, std::unexpected("connect " + socket_path().string() + ": Resource temporarily unavailable"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  ::close(listener);
}

TEST_F(HostileDaemon, ConnectionReset) {
  // A Unix socket closed with the request still unread in its queue resets
  // the connection. (The zero linger that aborts a TCP connection is set as
  // well, though a Unix socket takes no notice of it.)
  ScriptedDaemon daemon(
      socket_path(),
      [](int fd, const std::string&) {
        char byte;
        ::recv(fd, &byte, 1, MSG_PEEK);  // the request has arrived
        const linger abort_on_close{.l_onoff = 1, .l_linger = 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
      },
      /*read_request=*/false);
  EXPECT_EQ(daemon_link::control_request("status"), std::unexpected("read: Connection reset by peer"));
}

// A daemon in a child process: it reads the request, starts its answer and
// is then killed by the test. Only async-signal-safe calls after fork.
TEST_F(HostileDaemon, DaemonKilledInTheMiddleOfARequest) {
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = daemon_link::socket_address(socket_path());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::accept4(listener, nullptr, nullptr, 0);
    char c;
    while (::recv(fd, &c, 1, 0) == 1 && c != '\n') {}
    static const char partial[] = "{\"result\":{\"paused\":";
    (void)!::send(fd, partial, sizeof partial - 1, MSG_NOSIGNAL);
    (void)!::write(ready[1], "r", 1);
    for (;;) ::pause();
  }
  ::close(listener);
  ::close(ready[1]);
  std::thread killer([&] {
    char c;
    if (::read(ready[0], &c, 1) == 1) ::kill(child, SIGKILL);
  });
  auto outcome = daemon_link::control_request("resume", {{"actor", "desktop_open"}});
  killer.join();
  ::kill(child, SIGKILL);  // in case it never got that far
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  EXPECT_TRUE(WIFSIGNALED(status));
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().starts_with("parse response: ")) << outcome.error();
  EXPECT_TRUE(outcome.error().ends_with(" ({\"result\":{\"paused\":)")) << outcome.error();
}

// The real deadline, a tenth of a second either side of it. Separate tests
// so that they run side by side.
void answer_after(int fd, std::chrono::milliseconds delay) {
  std::this_thread::sleep_for(delay);
  send_text(fd, "{\"result\":{\"late\":true}}\n");
}

TEST_F(HostileDaemon, AnswerJustInsideTheDeadlineArrives) {
  ScriptedDaemon daemon(socket_path(), [](int fd, const std::string&) { answer_after(fd, 4900ms); });
  EXPECT_EQ(daemon_link::control_request("status"), (json{{"late", true}}));
}

TEST_F(HostileDaemon, AnswerJustOutsideTheDeadlineTimesOut) {
  ScriptedDaemon daemon(socket_path(), [](int fd, const std::string&) { answer_after(fd, 5100ms); });
  EXPECT_EQ(daemon_link::control_request("status"), std::unexpected(timeout_text));
}

TEST_F(HostileDaemon, NoDescriptorLeftAfterTenThousandRequests) {
  // Every way an exchange can end, in turn: answer, daemon error, bad UTF-8,
  // half a line, reset, time-out and a socket that is not there.
  enum Behaviour { answer, daemon_error, bad_utf8, half_line, reset, silent, missing, kinds };
  ScriptedDaemon reading(socket_path(), [](int fd, const std::string& request) {
    const json sent = json::parse(request, nullptr, false);
    switch (sent.is_object() ? sent.value("case", 0) : 0) {
      case answer: send_text(fd, "{\"result\":{\"ok\":true}}\n"); break;
      case daemon_error: send_text(fd, "{\"error\":\"busy\"}\n"); break;
      case bad_utf8: send_text(fd, "{\"result\":\"\xff\"}\n"); break;
      case half_line: send_text(fd, "{\"res"); break;
      case silent: daemon_link::wait_for_close(fd); break;
    }
  });
  const fs::path reset_path = dir / "reset.sock";
  ScriptedDaemon resetting(
      reset_path,
      [](int fd, const std::string&) {
        char byte;
        ::recv(fd, &byte, 1, MSG_PEEK);
      },
      /*read_request=*/false);
  const std::string usual_path = socket_path().string();
  const std::string missing_path = (dir / "missing.sock").string();

  const size_t before = open_descriptors();
  int failures = 0;
  for (int i = 0; i < 10000; ++i) {
    const int behaviour = i % kinds;
    const std::string& path = behaviour == reset     ? reset_path.native()
                              : behaviour == missing ? missing_path
                                                     : usual_path;
    ::setenv("TEMBRIX_CONTROL_SOCKET", path.c_str(), 1);
    auto outcome = daemon_link::control_request("status", {{"case", behaviour}}, behaviour == silent ? 1ms : 2000ms);
    if (behaviour == answer ? !outcome : outcome.has_value()) ++failures;
  }
  const size_t after = open_descriptors();
  EXPECT_EQ(failures, 0) << "requests that did not end as their peer meant";
  print_figure("fd_delta_after_10000_requests", std::to_string(static_cast<long>(after) - static_cast<long>(before)));
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace tembrix::daemon_link
