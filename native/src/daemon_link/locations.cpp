#include "daemon_link/locations.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "base/environment.h"
#include "base/text.h"
#include "config/app_config.h"

namespace tembrix::daemon_link {
namespace {

namespace fs = std::filesystem;

// The raw HOME as text, "" when unset or not UTF-8.
std::string home_variable_text() { return base::utf8_variable("HOME").value_or(""); }

// PATH as text for building children's PATH: unset or not UTF-8 counts as "".
std::string search_path_text() { return base::utf8_variable("PATH").value_or(""); }

std::optional<std::string> passwd_home_of_real_user() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size < 0) size = 512;
  std::string buffer(static_cast<size_t>(size), '\0');
  passwd entry{};
  passwd* found = nullptr;
  // One attempt only: a buffer too small counts as no entry.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
  if (!found->pw_dir) return std::nullopt;
  return std::string(found->pw_dir);
}

std::optional<fs::path> under_home(const char* relative) {
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / relative;
}

std::optional<fs::path> under(const std::optional<fs::path>& dir, const char* name) {
  if (!dir) return std::nullopt;
  return *dir / name;
}

void append_present(std::vector<fs::path>& list, std::optional<fs::path> path) {
  if (path) list.push_back(std::move(*path));
}

std::string path_text(const fs::path& path) { return base::lossy_utf8(path.native()); }

bool is_real_directory(const fs::directory_entry& entry) {
  // symlink_status uses the entry's own type when the listing carried one and
  // an lstat otherwise: a link to a version directory never counts.
  std::error_code ignored;
  return entry.symlink_status(ignored).type() == fs::file_type::directory;
}

}  // namespace

std::optional<fs::path> choose_home_dir(const char* home_variable, const std::optional<std::string>& passwd_home) {
  if (home_variable && *home_variable) return fs::path(home_variable);
  if (passwd_home && !passwd_home->empty()) return fs::path(*passwd_home);
  return std::nullopt;
}

std::optional<fs::path> home_dir() {
  const char* home = std::getenv("HOME");
  // The password database is asked only when HOME does not answer.
  if (home && *home) return fs::path(home);
  return choose_home_dir(home, passwd_home_of_real_user());
}

std::optional<fs::path> data_dir() { return under_home(".tembrix"); }
std::optional<fs::path> config_dir() { return under_home(".config/tembrix"); }
fs::path system_dir() { return "/var/tembrix"; }

std::vector<fs::path> pid_file_candidates() {
  std::vector<fs::path> list;
  append_present(list, under(data_dir(), "daemon.pid"));
  append_present(list, under(config_dir(), "daemon.pid"));
  return list;
}

std::vector<fs::path> connect_info_candidates() {
  std::vector<fs::path> list;
  append_present(list, under(data_dir(), "connect_info.json"));
  append_present(list, under(config_dir(), "connect_info.json"));
  return list;
}

std::vector<fs::path> control_socket_candidates() {
  std::vector<fs::path> list{system_dir() / "control.sock"};
  append_present(list, under(data_dir(), "control.sock"));
  append_present(list, under(config_dir(), "control.sock"));
  return list;
}

std::vector<fs::path> daemon_program_candidates() {
  std::vector<fs::path> list;
  append_present(list, under(data_dir(), "daemon.js"));
  list.push_back(system_dir() / "daemon.js");
  return list;
}

std::optional<fs::path> config_connect_info_path() { return under(config_dir(), "connect_info.json"); }
std::optional<fs::path> daemon_log_path() { return under(data_dir(), "daemon.log"); }
std::optional<fs::path> launcher_program_path() { return under_home(".local/bin/tembrix"); }
std::optional<fs::path> launcher_log_path() { return under(data_dir(), ".boot-daemon.log"); }

fs::path setup_trace_path() { return fs::path(home_variable_text() + "/.tembrix/.setup-trace.log"); }
fs::path pause_flag_path() { return fs::path(home_variable_text() + "/.tembrix/paused.flag"); }

std::string base_url() { return base::utf8_variable("TEMBRIX_BASE_URL").value_or(config::built_in_origin()); }

std::optional<fs::path> nvm_node_bin(const fs::path& home) {
  std::error_code error;
  fs::directory_iterator it(home / ".nvm/versions/node", error);
  if (error) return std::nullopt;
  std::vector<fs::path> candidates;
  // An error while listing ends the listing; what was found so far counts.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    if (!is_real_directory(*it)) continue;
    fs::path bin = it->path() / "bin";
    if (base::path_exists(bin / "node")) candidates.push_back(std::move(bin));
  }
  if (candidates.empty()) return std::nullopt;
  // fs::path orders component by component, each by bytes: "9.x" after "20.x".
  return *std::max_element(candidates.begin(), candidates.end());
}

std::vector<std::string> node_path_prefix() {
  const std::string path = search_path_text();
  const auto elements = base::split_search_path(path);
  std::vector<std::string> prefix;
  for (const char* dir : {"/usr/local/bin", "/opt/homebrew/bin"}) {
    if (std::find(elements.begin(), elements.end(), dir) == elements.end()) prefix.emplace_back(dir);
  }
  // A child's PATH is bytes, so the directories keep theirs: as display text
  // they would not exist when the home is not UTF-8.
  if (auto home = home_dir()) {
    if (auto nvm = nvm_node_bin(*home)) prefix.push_back(nvm->native());
    for (const char* dir : {".volta/bin", ".local/bin", "n/bin"}) {
      const fs::path candidate = *home / dir;
      if (base::path_exists(candidate / "node")) prefix.push_back(candidate.native());
    }
  }
  return prefix;
}

std::optional<std::string> prefixed_search_path(const std::vector<std::string>& prefix, std::string_view path_value) {
  if (prefix.empty()) return std::nullopt;
  return base::join(prefix, ":") + ":" + std::string(path_value);
}

std::optional<std::string> child_search_path() {
  // The prefix compares PATH as text, but the child keeps the program's PATH
  // as it is: read as "" when it is not UTF-8, it would lose every element.
  const char* path = std::getenv("PATH");
  return prefixed_search_path(node_path_prefix(), path ? path : "");
}

std::vector<std::string> admin_node_path_list() {
  std::vector<std::string> list{"/usr/local/bin", "/opt/homebrew/bin"};
  if (auto home = home_dir()) {
    // As text, like the home the administrator command line tells it apart
    // by: a runtime inside home must stay behind root's own PATH there.
    if (auto nvm = nvm_node_bin(*home)) list.push_back(path_text(*nvm));
  }
  return list;
}

}  // namespace tembrix::daemon_link
