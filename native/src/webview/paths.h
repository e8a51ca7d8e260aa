#pragma once
// Paths for pages: the user's and the application's directories, and the
// usual operations on path text (POSIX rules, as the desktop uses). The
// operations are pure: they look at the text only, never at the disk.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tembrix::webview {

// The directories a page may ask for, by the names it uses.
enum class DirectoryKind {
  home,
  data,
  config,
  cache,
  log,
  temp,
  downloads,
  documents,
  desktop,
  pictures,
  app_data,
  app_config,
  app_cache,
  app_log,
};

std::optional<DirectoryKind> directory_kind_named(std::string_view name);
// Every name `directory_kind_named` accepts, for error texts.
std::string directory_kind_names();

// Where the desktop keeps things; empty when it has no such place.
struct DirectorySource {
  std::string home, data, config, cache, state, temp;
  std::string downloads, documents, desktop, pictures;
};

// The running session's answers (GLib's XDG lookups). UI thread.
DirectorySource desktop_directories();

// The directory of that kind; the application's own ones end in `app_id`.
// "path: no {} directory on this desktop" when the desktop has none.
std::expected<std::string, std::string> directory_for(DirectoryKind kind, const DirectorySource& source,
                                                      const std::string& app_id);

bool is_absolute_path(std::string_view path);
// "." and ".." resolved, repeated slashes joined; a trailing slash is kept.
// "" gives ".".
std::string normalize_path(std::string_view path);
// The parts joined by "/" (empty parts skipped), then normalised.
std::string join_paths(const std::vector<std::string>& parts);
// From the last absolute part on (or `cwd` before the first part), joined and
// normalised, without a trailing slash.
std::string resolve_paths(const std::vector<std::string>& parts, const std::string& cwd);
std::string dirname_of(std::string_view path);
// The last part; a given `suffix` is taken off its end when something is left.
std::string basename_of(std::string_view path, std::string_view suffix = {});
// ".txt" of "a/b.txt"; "" when the last part has no dot after its first character.
std::string extname_of(std::string_view path);

}  // namespace tembrix::webview
