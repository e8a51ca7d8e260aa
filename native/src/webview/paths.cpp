/*
 * Finds the user's and the application's directories and works on path text. desktop_directories()
 * gathers GLib's answers into a DirectorySource, dropping relative ones, and directory_for() picks
 * from that value by kind, so it works as well on a source built by hand. normalize_path() carries
 * the main rules: join_paths() and resolve_paths() build one string and pass it through, while
 * dirname_of(), basename_of() and extname_of() cut the text as it stands, leaving dots unresolved.
 */
#include "webview/paths.h"

#include <glib.h>

#include <array>
#include <utility>

#include "base/format.h"

namespace tembrix::webview {
namespace {

// Read in both directions, name to kind and kind to name, and listed in this order by
// directory_kind_names(). The count must match the rows: a larger one would add entries with an
// empty name.
constexpr std::array<std::pair<std::string_view, DirectoryKind>, 14> kind_names = {{
    {"home", DirectoryKind::home},
    {"data", DirectoryKind::data},
    {"config", DirectoryKind::config},
    {"cache", DirectoryKind::cache},
    {"log", DirectoryKind::log},
    {"temp", DirectoryKind::temp},
    {"downloads", DirectoryKind::downloads},
    {"documents", DirectoryKind::documents},
    {"desktop", DirectoryKind::desktop},
    {"pictures", DirectoryKind::pictures},
    {"appData", DirectoryKind::app_data},
    {"appConfig", DirectoryKind::app_config},
    {"appCache", DirectoryKind::app_cache},
    {"appLog", DirectoryKind::app_log},
}};

std::string_view name_of(DirectoryKind kind) {
  for (const auto& [name, value] : kind_names)
    if (value == kind) return name;
  return "unknown";
}

std::string text_or_empty(const char* text) { return text ? text : ""; }

// The desktop's directory variables must hold absolute paths, and one that
// does not is to be ignored; GLib hands such values on. A relative place
// would move with the working directory.
std::string absolute_or_empty(const char* found) {
  std::string path = text_or_empty(found);
  return is_absolute_path(path) ? path : std::string();
}

// A base directory whose variable is ignored is the usual place under home.
std::string base_directory(const char* found, const std::string& home, const char* usual) {
  std::string path = absolute_or_empty(found);
  // Without a home the result stays empty; joining would give a relative path such as ".config".
  if (path.empty() && !home.empty()) path = join_paths({home, usual});
  return path;
}

std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::optional<DirectoryKind> directory_kind_named(std::string_view name) {
  for (const auto& [known, kind] : kind_names)
    if (known == name) return kind;
  return std::nullopt;
}

std::string directory_kind_names() {
  std::string out;
  for (const auto& [name, kind] : kind_names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

DirectorySource desktop_directories() {
  DirectorySource source;
  // Comes first, since the four base directories fall back to places under it.
  source.home = absolute_or_empty(g_get_home_dir());
  source.data = base_directory(g_get_user_data_dir(), source.home, ".local/share");
  source.config = base_directory(g_get_user_config_dir(), source.home, ".config");
  source.cache = base_directory(g_get_user_cache_dir(), source.home, ".cache");
  source.state = base_directory(g_get_user_state_dir(), source.home, ".local/state");
  source.temp = absolute_or_empty(g_get_tmp_dir());
  if (source.temp.empty()) source.temp = "/tmp";
  // These four have no fallback and may stay empty, which directory_for() turns into an error.
  source.downloads = absolute_or_empty(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD));
  source.documents = absolute_or_empty(g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS));
  source.desktop = absolute_or_empty(g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP));
  source.pictures = absolute_or_empty(g_get_user_special_dir(G_USER_DIRECTORY_PICTURES));
  return source;
}

std::expected<std::string, std::string> directory_for(DirectoryKind kind, const DirectorySource& source,
                                                      const std::string& app_id) {
  // An empty base stays empty; joining would yield the bare app_id as a relative path and hide the
  // missing directory.
  auto own = [&](const std::string& base) { return base.empty() ? base : join_paths({base, app_id}); };
  std::string found;
  switch (kind) {
    case DirectoryKind::home: found = source.home; break;
    case DirectoryKind::data: found = source.data; break;
    case DirectoryKind::config: found = source.config; break;
    case DirectoryKind::cache: found = source.cache; break;
    // The desktop has no log directory; the state directory is where
    // programs keep logs and history.
    case DirectoryKind::log: found = source.state; break;
    case DirectoryKind::temp: found = source.temp; break;
    case DirectoryKind::downloads: found = source.downloads; break;
    case DirectoryKind::documents: found = source.documents; break;
    case DirectoryKind::desktop: found = source.desktop; break;
    case DirectoryKind::pictures: found = source.pictures; break;
    case DirectoryKind::app_data: found = own(source.data); break;
    case DirectoryKind::app_config: found = own(source.config); break;
    case DirectoryKind::app_cache: found = own(source.cache); break;
    case DirectoryKind::app_log: found = own(source.state); break;
  }
  if (found.empty()) return std::unexpected(base::format("path: no {} directory on this desktop", name_of(kind)));
  return found;
}

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

// Splits at slashes and keeps the parts as a stack that ".." pops. For "a/./b/../c.txt" the stack
// goes a; a, b; a; a, c.txt, giving "a/c.txt".
std::string normalize_path(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = is_absolute_path(path);
  const bool trailing = path.back() == '/';
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." already on the stack is a step that could not be resolved, so the next one is added
      // rather than cancelling it: "../../x" stays as it is.
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!absolute)
        parts.push_back(part);  // above the start of a relative path
      continue;                 // above the root is the root
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  // Empty when a relative path cancels out: "a/.." gives "." and "a/../" gives "./".
  if (out.empty()) out.push_back('.');
  if (trailing && out.back() != '/') out += '/';
  return out;
}

std::string join_paths(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    // An absolute part further on does not start over: "a" and "/b" become "a//b", then "a/b".
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize_path(joined);
}

std::string resolve_paths(const std::vector<std::string>& parts, const std::string& cwd) {
  std::string resolved;
  bool absolute = false;
  // Walks back from the last part and stops at the first absolute one met, so earlier parts are
  // not looked at: "/x", "y", "/z", "w/.." builds "/z/w/..", which becomes "/z".
  for (auto part = parts.rbegin(); part != parts.rend() && !absolute; ++part) {
    if (part->empty()) continue;
    resolved = resolved.empty() ? *part : *part + "/" + resolved;
    absolute = is_absolute_path(*part);
  }
  if (!absolute) resolved = resolved.empty() ? cwd : cwd + "/" + resolved;
  // The view points into the temporary from normalize_path(), so it is copied within the same
  // expression.
  return std::string(without_trailing_slashes(normalize_path(resolved)));
}

std::string dirname_of(std::string_view path) {
  if (path.empty()) return ".";
  std::string_view rest = without_trailing_slashes(path);
  if (rest == "/") return "/";
  const size_t slash = rest.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // For "//a//b/" this leaves "//a", and the loop below reduces it to "/a"; for "/x" nothing is
  // left, which means the root.
  rest = without_trailing_slashes(rest.substr(0, slash));
  while (rest.size() > 1 && rest[0] == '/' && rest[1] == '/') rest.remove_prefix(1);
  return rest.empty() ? "/" : std::string(rest);
}

std::string basename_of(std::string_view path, std::string_view suffix) {
  std::string_view rest = without_trailing_slashes(path);
  if (rest == "/") return "/";
  const size_t slash = rest.rfind('/');
  std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  // Strictly longer, so the name ".pdf" with the suffix ".pdf" is kept whole.
  if (!suffix.empty() && last.size() > suffix.size() && last.ends_with(suffix)) last.remove_suffix(suffix.size());
  return std::string(last);
}

std::string extname_of(std::string_view path) {
  const std::string last = basename_of(path);
  const size_t dot = last.rfind('.');
  // A leading dot starts no extension; ".." needs its own test because its last dot is at index 1.
  // "name." gives ".".
  if (dot == std::string::npos || dot == 0 || last == "..") return "";
  return last.substr(dot);
}

}  // namespace tembrix::webview
