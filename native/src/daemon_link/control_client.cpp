#include "daemon_link/control_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <glib.h>

#include "base/environment.h"
#include "base/format.h"
#include "base/handle.h"
#include "base/text.h"
#include "daemon_link/json_text.h"
#include "daemon_link/locations.h"

namespace tembrix::daemon_link {
namespace {

constexpr const char* socket_not_found = "daemon control socket not found (is Tembrix running?)";

std::expected<base::unique_fd, std::string> connect_to(const std::filesystem::path& path,
                                                       std::chrono::milliseconds limit) {
  const auto fail = [&](int error) {
    return std::unexpected(
        base::format("connect {}: {}", base::lossy_utf8(path.native()), base::system_error_text(error)));
  };
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& bytes = path.native();
  // sun_path needs room for the terminating NUL; an inner NUL would silently
  // shorten the address to another path, and an empty one would name a socket
  // in the abstract namespace, which any local user may claim.
  if (bytes.empty()) return fail(ENOENT);
  if (bytes.size() >= sizeof address.sun_path) return fail(ENAMETOOLONG);
  if (bytes.find('\0') != std::string::npos) return fail(EINVAL);
  std::memcpy(address.sun_path, bytes.data(), bytes.size());

  base::unique_fd socket_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket_fd.get() < 0) return fail(errno);
  // A listener whose queue is full makes connect wait for room; the send
  // time-out is what bounds that wait on a Unix socket.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
  const timeval wait_limit{.tv_sec = static_cast<time_t>(seconds.count()),
                           .tv_usec = static_cast<suseconds_t>((limit - seconds).count() * 1000)};
  ::setsockopt(socket_fd.get(), SOL_SOCKET, SO_SNDTIMEO, &wait_limit, sizeof wait_limit);
  for (;;) {
    if (::connect(socket_fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    if (errno == EINTR) continue;
    return fail(errno);
  }
  return socket_fd;
}

constexpr const char* timeout_text = "daemon control: timeout";

using Clock = std::chrono::steady_clock;

// Waits until `fd` is ready for `events`, at the latest until `deadline`;
// failures of poll itself are named after the step (`what`) they stopped.
std::expected<void, std::string> wait_until_ready(int fd, short events, Clock::time_point deadline,
                                                  std::string_view what) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::unexpected(std::string(timeout_text));
    pollfd watch{.fd = fd, .events = events, .revents = 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return std::unexpected(base::format("{}: {}", what, base::system_error_text(errno)));
    if (ready == 0) return std::unexpected(std::string(timeout_text));
    return {};
  }
}

// Writes within `budget`: a daemon that accepts and never reads would
// otherwise block a large request for good.
std::expected<void, std::string> write_all(int fd, std::string_view bytes, std::chrono::milliseconds budget) {
  const auto deadline = Clock::now() + budget;
  while (!bytes.empty()) {
    if (auto ready = wait_until_ready(fd, POLLOUT, deadline, "write"); !ready) return ready;
    // MSG_NOSIGNAL: a daemon that hung up makes this an EPIPE, not a SIGPIPE.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return std::unexpected(base::format("write: {}", base::system_error_text(errno)));
    if (n == 0) return std::unexpected(std::string("write: failed to write whole buffer"));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Reads until the first "\n" or the end of the stream, within one deadline
// for the whole reply.
std::expected<std::string, std::string> read_reply(int fd, std::chrono::milliseconds budget) {
  const auto deadline = Clock::now() + budget;
  std::string reply;
  reply.reserve(4096);
  char chunk[4096];
  for (;;) {
    if (auto ready = wait_until_ready(fd, POLLIN, deadline, "read"); !ready) return std::unexpected(ready.error());

    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(base::format("read: {}", base::system_error_text(errno)));
    if (n == 0) return reply;
    if (reply.size() + static_cast<size_t>(n) > control_reply_limit)
      return std::unexpected(base::format("read: {}", base::system_error_text(EMSGSIZE)));
    reply.append(chunk, static_cast<size_t>(n));
    if (std::memchr(chunk, '\n', static_cast<size_t>(n))) return reply;
  }
}

}  // namespace

std::expected<std::filesystem::path, std::string> control_socket_path() {
  // The override is not tested for existence: a wrong one shows as a connect
  // failure naming it, which tells the user more than "not found".
  if (auto override_path = base::utf8_variable("TEMBRIX_CONTROL_SOCKET")) return std::filesystem::path(*override_path);
  for (const auto& candidate : control_socket_candidates()) {
    if (base::path_exists(candidate)) return candidate;
  }
  return std::unexpected(std::string(socket_not_found));
}

std::string request_id(std::chrono::system_clock::time_point now) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  return "tray_" + std::to_string(micros > 0 ? micros : 0);
}

std::string request_line(const std::string& action, const nlohmann::json& params,
                         std::chrono::system_clock::time_point now) {
  // nlohmann::json objects are sorted maps: the wire order is byte order.
  nlohmann::json request = nlohmann::json::object();
  request["id"] = request_id(now);
  request["action"] = action;
  if (params.is_object()) {
    for (const auto& [name, value] : params.items()) request[name] = value;
  }
  // Replacing invalid UTF-8 keeps a stray byte from a caller from throwing.
  std::string line = request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  line += '\n';
  return line;
}

std::expected<nlohmann::json, std::string> interpret_reply(std::string_view reply) {
  if (auto fault = describe_invalid_utf8(reply)) return std::unexpected(base::format("utf8: {}", *fault));
  const std::string_view line = reply.substr(0, reply.find('\n'));
  auto document = parse_json_document(line);
  if (!document) return std::unexpected(base::format("parse response: {} ({})", document.error(), line));
  if (!document->is_object()) return nlohmann::json(nullptr);
  if (auto error = document->find("error"); error != document->end() && error->is_string())
    return std::unexpected(error->get<std::string>());
  if (auto result = document->find("result"); result != document->end()) return *result;
  return nlohmann::json(nullptr);
}

namespace {

// The reply's bytes, or why none came.
std::expected<std::string, std::string> exchange(const std::filesystem::path& path, const std::string& action,
                                                 const nlohmann::json& params, std::chrono::milliseconds deadline) {
  const std::string line = request_line(action, params, std::chrono::system_clock::now());
  auto connection = connect_to(path, deadline);
  if (!connection) return std::unexpected(connection.error());
  if (auto written = write_all(connection->get(), line, deadline); !written) return std::unexpected(written.error());
  return read_reply(connection->get(), deadline);
}

}  // namespace

// Only the action goes to the journal: parameters and replies may carry a
// page's text or a connect code.
std::expected<nlohmann::json, std::string> control_request(const std::string& action, const nlohmann::json& params,
                                                           std::chrono::milliseconds deadline) {
  auto path = control_socket_path();
  if (!path) {
    g_debug("control request %s not sent: %s", action.c_str(), path.error().c_str());
    return std::unexpected(path.error());
  }
  auto reply = exchange(*path, action, params, deadline);
  if (!reply) {
    g_message("control request %s failed: %s", action.c_str(), reply.error().c_str());
    return std::unexpected(reply.error());
  }
  auto result = interpret_reply(*reply);
  if (result)
    g_debug("control request %s answered", action.c_str());
  else
    g_message("control request %s: the daemon answered with an error", action.c_str());
  return result;
}

}  // namespace tembrix::daemon_link
