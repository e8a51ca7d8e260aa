#include "scripts/admin_script_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>

#include "base/format.h"
#include "base/text.h"

namespace tembrix::scripts {

namespace fs = std::filesystem;

namespace {

using base::unique_fd;

// The files of live runs. Creation, removal and the exit-time clean-up all
// happen under the one mutex, so no file gets its name after the clean-up
// ran or keeps it once its run is over.
struct LiveFiles {
  std::mutex mutex;
  std::set<fs::path> paths;
  bool process_ending = false;
};

LiveFiles& live_files() {
  static auto* files = new LiveFiles;  // never destroyed: used at exit
  return *files;
}

void remove_at_exit_once() {
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(remove_live_admin_scripts); });
}

std::string failure_text(const fs::path& path, int number) {
  return base::format("write script: {}: {}", path.string(), base::system_error_text(number));
}

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Locked, owner-only and filled: what a file must be before it has a name.
bool prepare(int fd, std::string_view content) {
  // The umask may have taken bits from the mode given to open.
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fchmod(fd, 0700) == 0 && write_all(fd, content);
}

bool unnamed_files_unsupported(int number) {
  // EISDIR: a kernel that predates O_TMPFILE reads it as O_DIRECTORY.
  return number == EOPNOTSUPP || number == EISDIR || number == EINVAL;
}

}  // namespace

fs::path admin_script_dir(const char* tmpdir_variable) {
  if (!tmpdir_variable || !*tmpdir_variable) return "/tmp";
  // Root reads the file by this name from a folder of its own choosing
  // (pkexec starts in root's home), so a relative TMPDIR is made absolute here.
  std::error_code error;
  fs::path dir = fs::absolute(tmpdir_variable, error);
  return error ? fs::path(tmpdir_variable) : dir;
}

fs::path admin_script_path(const char* tmpdir_variable, std::int64_t micros) {
  return admin_script_dir(tmpdir_variable) / base::format("tembrix-install-{}.sh", micros);
}

bool is_admin_script_name(std::string_view name) {
  constexpr std::string_view prefix = "tembrix-install-";
  constexpr std::string_view suffix = ".sh";
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
    return false;
  const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::expected<AdminScriptFile, std::string> AdminScriptFile::create(const fs::path& path, std::string_view content) {
  remove_at_exit_once();
  auto& live = live_files();

  // An unnamed file, filled and locked, then linked under the name: a sweep
  // by another start never sees the name unlocked or the content half
  // written, and a run killed before this point leaves nothing at all.
  // Linking fails on any existing name, a link included.
  unique_fd unnamed(::open(path.parent_path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0700));
  if (unnamed) {
    if (!prepare(unnamed.get(), content)) return std::unexpected(failure_text(path, errno));
    const std::string self = base::format("/proc/self/fd/{}", unnamed.get());
    std::lock_guard guard(live.mutex);
    if (live.process_ending) return std::unexpected(failure_text(path, ECANCELED));
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)
      return std::unexpected(failure_text(path, errno));
    live.paths.insert(path);
    return AdminScriptFile(path, std::move(unnamed));
  }
  if (!unnamed_files_unsupported(errno)) return std::unexpected(failure_text(path, errno));

  // A file system without unnamed files: O_EXCL refuses any existing name,
  // and the lock follows the creation at once. From here on the name is
  // known, so the clean-up at exit takes the file even half written.
  std::unique_lock guard(live.mutex);
  if (live.process_ending) return std::unexpected(failure_text(path, ECANCELED));
  unique_fd named(::open(path.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0700));
  if (!named) return std::unexpected(failure_text(path, errno));
  live.paths.insert(path);
  guard.unlock();
  AdminScriptFile file(path, std::move(named));
  if (!prepare(file.lock_.get(), content)) return std::unexpected(failure_text(path, errno));  // removed by `file`
  return file;
}

AdminScriptFile::AdminScriptFile(fs::path path, unique_fd lock) : path_(std::move(path)), lock_(std::move(lock)) {}

AdminScriptFile::AdminScriptFile(AdminScriptFile&& other) noexcept
    : path_(std::exchange(other.path_, fs::path())), lock_(std::move(other.lock_)) {}

AdminScriptFile::~AdminScriptFile() {
  if (path_.empty()) return;
  auto& live = live_files();
  std::lock_guard guard(live.mutex);
  // Removed while still locked; the clean-up at exit may have been first.
  if (live.paths.erase(path_)) ::unlink(path_.c_str());
}

void remove_live_admin_scripts() {
  auto& live = live_files();
  std::lock_guard guard(live.mutex);
  for (const auto& path : live.paths) ::unlink(path.c_str());
  live.paths.clear();
  live.process_ending = true;
}

SweepOutcome sweep_left_admin_scripts(const fs::path& dir, uid_t owner) {
  SweepOutcome outcome;
  GDir* listing = g_dir_open(dir.c_str(), 0, nullptr);
  if (!listing) return outcome;
  while (const char* name = g_dir_read_name(listing)) {
    if (!is_admin_script_name(name)) continue;
    const fs::path path = dir / name;
    // O_NONBLOCK: a FIFO under such a name must not hang the sweep.
    const unique_fd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat held {};
    if (!file || ::fstat(file.get(), &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != owner) continue;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) ++outcome.in_use;
      continue;
    }
    // Only the file just locked goes, not one that took its name meanwhile.
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) continue;
    if (::unlink(path.c_str()) == 0) ++outcome.removed;
  }
  g_dir_close(listing);
  return outcome;
}

void sweep_left_admin_scripts() { sweep_left_admin_scripts(admin_script_dir(std::getenv("TMPDIR")), ::geteuid()); }

}  // namespace tembrix::scripts
