/*
 * Reads the environment and probes the file system; find_on_path hands PATH to
 * find_in_search_path, which returns the first joined candidate that stat can reach.
 */
#include "base/environment.h"

#include <sys/stat.h>

#include <cstdlib>

#include "base/text.h"

namespace tembrix::base {

std::optional<std::string> utf8_variable(const char* name) {
  const char* value = std::getenv(name);
  // Unset and invalid look the same to the caller, but a variable set to nothing gives an empty
  // string.
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

bool path_exists(const std::filesystem::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

std::vector<std::string> split_search_path(std::string_view path_value) {
  std::vector<std::string> elements;
  for (;;) {
    const auto colon = path_value.find(':');
    // Without a colon, npos makes substr take the whole rest, so "" still yields one element and
    // "a:" yields "a" and "".
    elements.emplace_back(path_value.substr(0, colon));
    if (colon == std::string_view::npos) break;
    path_value.remove_prefix(colon + 1);
  }
  return elements;
}

std::optional<std::filesystem::path> find_in_search_path(std::string_view path_value, const std::string& name) {
  for (const auto& element : split_search_path(path_value)) {
    // An empty element joins to the bare name, relative to the working directory.
    std::filesystem::path candidate = std::filesystem::path(element) / name;
    if (path_exists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  return find_in_search_path(path, name);
}

}  // namespace tembrix::base
