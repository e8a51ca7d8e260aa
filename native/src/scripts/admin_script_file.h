#pragma once
// The temporary file an administrator run hands to the privilege helper. It
// holds the page's environment as export lines (an API key travels there),
// so it must not outlive its run: it is removed when the run ends, when the
// process exits (a caught signal included), and by the next start when a run
// was killed. A live run holds an exclusive flock on its file for as long as
// the file has its name; the start-up sweep removes only files it can lock.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/handle.h"

namespace tembrix::scripts {

// <TMPDIR or /tmp>/tembrix-install-<micros>.sh (an empty TMPDIR counts as
// unset; a relative one is taken from the working directory, made absolute).
std::filesystem::path admin_script_dir(const char* tmpdir_variable);
std::filesystem::path admin_script_path(const char* tmpdir_variable, std::int64_t micros);
// "tembrix-install-<decimal digits>.sh": the only names the sweep touches.
bool is_admin_script_name(std::string_view name);

class AdminScriptFile {
 public:
  // Creates `path` as a new file of mode 0700 holding `content`, never through
  // an existing name or link. The name appears only once the content is
  // complete and the lock is held. Error texts start "write script: "; no
  // file is left after a failure.
  static std::expected<AdminScriptFile, std::string> create(const std::filesystem::path& path,
                                                            std::string_view content);

  AdminScriptFile(AdminScriptFile&& other) noexcept;
  AdminScriptFile& operator=(AdminScriptFile&&) = delete;
  ~AdminScriptFile();  // removes the file

  const std::filesystem::path& path() const { return path_; }

 private:
  AdminScriptFile(std::filesystem::path path, base::unique_fd lock);
  std::filesystem::path path_;
  base::unique_fd lock_;
};

// Removes the files of this process's live runs; runs by itself at exit.
void remove_live_admin_scripts();

struct SweepOutcome {
  int removed = 0;
  int in_use = 0;  // locked by a live run, left alone
};
// Removes what killed runs left in `dir`: regular files named as above,
// owned by `owner` and not locked. Anything else stays untouched.
SweepOutcome sweep_left_admin_scripts(const std::filesystem::path& dir, uid_t owner);
// The sweep for this user's temporary directory. It reads a directory that
// may be large: call it from a background task.
void sweep_left_admin_scripts();

}  // namespace tembrix::scripts
