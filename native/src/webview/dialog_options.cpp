/*
 * Turns a page's dialog wishes into a glob and a starting place, without touching the file system:
 * whether a path is a folder is for the caller to say.
 */
#include "webview/dialog_options.h"

#include <glib.h>

#include "base/format.h"
#include "webview/paths.h"

namespace tembrix::webview {

std::expected<std::string, std::string> extension_glob(std::string_view extension) {
  if (extension == "*") return std::string("*");
  if (extension.empty() || extension.size() > 32)
    return std::unexpected(base::format("dialog: the extension \"{}\" is empty or too long", extension));
  std::string glob = "*.";
  // Letters become a pair and the rest is copied, so "tar.gz" gives "*.[tT][aA][rR].[gG][zZ]". Any
  // other character, such as "*" or "[", refuses the whole extension.
  for (unsigned char c : extension) {
    if (g_ascii_isalpha(static_cast<char>(c))) {
      glob += '[';
      glob += g_ascii_tolower(static_cast<char>(c));
      glob += g_ascii_toupper(static_cast<char>(c));
      glob += ']';
    } else if (g_ascii_isdigit(static_cast<char>(c)) || c == '-' || c == '_' || c == '+' || c == '.') {
      glob += static_cast<char>(c);
    } else {
      return std::unexpected(base::format(
          "dialog: the extension \"{}\" holds a character other than letters, digits and -_+.", extension));
    }
  }
  return glob;
}

StartingPlace starting_place(const std::string& default_path, bool save, bool is_folder) {
  if (default_path.empty()) return {};
  if (default_path.back() == '/' || (!save && is_folder) || (save && is_folder))
    return {normalize_path(default_path), ""};
  if (!save) return {dirname_of(default_path), ""};
  const std::string name = basename_of(default_path);
  // A bare "b.txt" has no slash, so the folder stays empty and only the name is suggested.
  const bool has_folder = default_path.find('/') != std::string::npos;
  return {has_folder ? dirname_of(default_path) : "", name};
}

}  // namespace tembrix::webview
