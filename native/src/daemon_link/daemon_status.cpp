#include "daemon_link/daemon_status.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "base/environment.h"
#include "base/format.h"
#include "base/handle.h"
#include "base/process.h"
#include "base/text.h"
#include "daemon_link/json_text.h"
#include "daemon_link/locations.h"

namespace tembrix::daemon_link {
namespace {

namespace fs = std::filesystem;

// The daemon writes a number and a small JSON object; anything past this is
// not one of its files (a device or a FIFO that never ends, say).
constexpr size_t daemon_file_limit = size_t{1} << 20;

// The file's bytes as UTF-8 text, or the reason it could not be read. These
// reads run on the UI thread: O_NONBLOCK keeps a FIFO in the daemon's place
// from blocking it (it reads as empty instead), and the size bound keeps an
// endless file from holding it.
std::expected<std::string, std::string> read_text_file(const fs::path& path) {
  const base::unique_fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file) return std::unexpected(base::system_error_text(errno));
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(file.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(base::system_error_text(errno));
    if (n == 0) break;
    if (text.size() + static_cast<size_t>(n) > daemon_file_limit)
      return std::unexpected(base::system_error_text(EFBIG));
    text.append(chunk, static_cast<size_t>(n));
  }
  if (!base::is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

bool kill_zero_succeeds(std::uint32_t pid) {
  // kill(2) takes a signed pid: 0 names our own process group and values past
  // INT_MAX wrap to groups or to every process, so "kill -0" would succeed for
  // something that is not a daemon.
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return false;
  auto outcome = base::run_and_wait({.argv = {"kill", "-0", std::to_string(pid)}});
  return outcome && outcome->exit_code == 0;
}

// The pid that the first usable pid file proves alive. Only that file counts:
// when its process is gone, the caller goes on to the process match rather
// than to the other directory's pid file.
std::optional<std::uint32_t> alive_by_pid_file() {
  for (const auto& path : pid_file_candidates()) {
    auto text = read_text_file(path);
    if (!text) continue;
    auto pid = parse_pid(*text);
    if (!pid) continue;
    if (kill_zero_succeeds(*pid)) return pid;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> captured_output(std::vector<std::string> argv, bool require_success) {
  auto outcome = base::run_and_wait({.argv = std::move(argv), .out = base::Stdio::pipe});
  if (!outcome) return std::nullopt;
  if (require_success && outcome->exit_code != 0) return std::nullopt;
  return base::lossy_utf8(outcome->out);
}

std::vector<std::uint32_t> pids_in_lines(std::string_view text) {
  std::vector<std::uint32_t> pids;
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (auto pid = parse_pid(text.substr(0, end))) pids.push_back(*pid);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return pids;
}

bool command_name_is_node(std::uint32_t pid) {
  auto out = captured_output({"ps", "-p", std::to_string(pid), "-o", "comm="}, false);
  if (!out) return false;
  std::string_view name = base::trim(*out);
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return name == "node";
}

// pgrep takes an extended regular expression: the path's own characters are
// escaped so that it matches only itself ("c++", "(" or "[" in a home
// directory would otherwise match nothing or not compile).
std::string literal_pattern(std::string_view text) {
  std::string pattern;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[{").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

std::optional<std::uint32_t> alive_by_process_match() {
  for (const auto& script : daemon_program_candidates()) {
    // Any command line that contains the path; the command-name test below
    // weeds out shells and editors.
    auto out = captured_output({"pgrep", "-f", literal_pattern(script.native())}, true);
    if (!out) continue;
    for (auto pid : pids_in_lines(*out)) {
      if (command_name_is_node(pid)) return pid;
    }
  }
  return std::nullopt;
}

std::optional<std::string> connect_url_in(const fs::path& path) {
  auto text = read_text_file(path);
  if (!text) return std::nullopt;
  auto document = parse_json_document(*text);
  if (!document || !document->is_object()) return std::nullopt;
  auto url = document->find("url");
  if (url == document->end() || !url->is_string()) return std::nullopt;
  return url->get<std::string>();
}

}  // namespace

nlohmann::ordered_json DaemonStatus::to_json() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["alive"] = alive;
  out["pid"] = pid ? nlohmann::ordered_json(*pid) : nlohmann::ordered_json(nullptr);
  out["connect_url"] = connect_url ? nlohmann::ordered_json(*connect_url) : nlohmann::ordered_json(nullptr);
  out["version_hash"] = version_hash ? nlohmann::ordered_json(*version_hash) : nlohmann::ordered_json(nullptr);
  return out;
}

std::optional<std::uint32_t> parse_pid(std::string_view text) {
  text = base::trim(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> running_daemon_pid() {
  if (auto pid = alive_by_pid_file()) return pid;
  return alive_by_process_match();
}

DaemonStatus daemon_status() {
  DaemonStatus status;
  const auto pid = running_daemon_pid();
  status.alive = pid.has_value();
  status.pid = pid;
  status.connect_url = read_disk_connect_url();
  return status;
}

std::optional<std::string> read_disk_connect_url() {
  for (const auto& path : connect_info_candidates()) {
    if (auto url = connect_url_in(path)) return url;
  }
  return std::nullopt;
}

bool is_installed_check() {
  // A connect-info file in the data directory alone does not count.
  std::vector<fs::path> traces = daemon_program_candidates();
  if (auto info = config_connect_info_path()) traces.push_back(*info);
  for (const auto& path : traces) {
    if (base::path_exists(path)) return true;
  }
  return false;
}

std::expected<nlohmann::json, std::string> read_connect_info() {
  auto path = config_connect_info_path();
  if (!path) return std::unexpected(std::string("no home dir"));
  auto text = read_text_file(*path);
  if (!text) return std::unexpected(base::format("read connect_info: {}", text.error()));
  auto document = parse_json_document(*text);
  if (!document) return std::unexpected(base::format("parse connect_info: {}", document.error()));
  return *document;
}

}  // namespace tembrix::daemon_link
