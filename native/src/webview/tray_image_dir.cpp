/*
 * Makes a uniquely named directory, hands it to a movable owner, and lists it in a process-wide
 * set until that owner removes it. What is still listed at a normal exit is deleted by an atexit
 * handler. The mutex guards that set alone; an owner object has no locking of its own.
 */
#include "webview/tray_image_dir.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>

#include "base/format.h"
#include "base/handle.h"

namespace tembrix::webview {
namespace {

// Image directories still on disk, removed when the process exits normally.
struct ImageDirs {
  std::mutex mutex;
  std::set<std::string> paths;
};

ImageDirs& image_dirs() {
  static auto* dirs = new ImageDirs;  // never destroyed: used at exit
  return *dirs;
}

// Goes one level deep and ignores failures, as it also runs from destructors and at exit.
void remove_dir_tree(const std::string& path) {
  if (GDir* dir = g_dir_open(path.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) {
      base::gchar_ptr file(g_build_filename(path.c_str(), name, nullptr));
      g_remove(file.get());
    }
    g_dir_close(dir);
  }
  g_rmdir(path.c_str());
}

void remove_image_dirs_at_exit() {
  auto& dirs = image_dirs();
  std::lock_guard lock(dirs.mutex);
  for (const auto& path : dirs.paths) remove_dir_tree(path);
  dirs.paths.clear();
}

}  // namespace

std::expected<TrayImageDir, std::string> TrayImageDir::create() {
  std::string made;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime && g_file_test(runtime, G_FILE_TEST_IS_DIR)) {
    // g_mkdtemp_full fills in the X's in place, so it needs a writable string; if it fails, made
    // stays empty and the temporary directory is tried.
    std::string pattern = std::string(runtime) + "/tray-icons-XXXXXX";
    if (g_mkdtemp_full(pattern.data(), 0700)) made = pattern;
  }
  if (made.empty()) {
    base::error_ptr error;
    base::gchar_ptr temporary(g_dir_make_tmp("tray-icons-XXXXXX", error.out()));
    if (!temporary) return std::unexpected(base::format("create tray image directory: {}", error->message));
    made = temporary.get();
  }
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(remove_image_dirs_at_exit); });
  auto& dirs = image_dirs();
  std::lock_guard lock(dirs.mutex);
  dirs.paths.insert(made);
  return TrayImageDir(made);
}

TrayImageDir::~TrayImageDir() { remove(); }

// The source is left with an empty path, so its destructor removes nothing.
TrayImageDir::TrayImageDir(TrayImageDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TrayImageDir& TrayImageDir::operator=(TrayImageDir&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

void TrayImageDir::remove() {
  if (path_.empty()) return;
  remove_dir_tree(path_);
  auto& dirs = image_dirs();
  std::lock_guard lock(dirs.mutex);
  // Empties path_ as well, so a later call, such as the destructor's, returns at once.
  dirs.paths.erase(std::exchange(path_, {}));
}

}  // namespace tembrix::webview
