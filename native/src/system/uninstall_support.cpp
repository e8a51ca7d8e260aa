#include "system/uninstall_support.h"

#include <sys/stat.h>

namespace tembrix::system {

bool uninstall_needs_admin(const std::filesystem::path& root) {
  for (std::string_view artefact : system_artefacts) {
    const std::filesystem::path path = root / std::filesystem::path(artefact).relative_path();
    struct stat info;
    // stat follows links: a dangling link counts as absent.
    if (::stat(path.c_str(), &info) == 0) return true;
  }
  return false;
}

}  // namespace tembrix::system
