/*
 * Checks `uninstall_needs_admin` against fake file trees, each block under a fresh temporary root
 * so that no artefact of one case can decide the next.
 */
#include "system/uninstall_support.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/fixtures.h"

namespace tembrix::system {
namespace {

namespace fs = std::filesystem;
using system::uninstall_needs_admin;
using testing::TempDir;

TEST(UninstallNeedsAdmin, AnyArtefactCountsAndDanglingLinksDoNot) {
  {
    TempDir root;
    EXPECT_FALSE(uninstall_needs_admin(root.path()));
  }
  {
    TempDir root;
    fs::create_directories(root / "var/tembrix");
    EXPECT_TRUE(uninstall_needs_admin(root.path())) << "an empty system directory";
  }
  {
    TempDir root;
    fs::create_directories(root / "etc/sudoers.d");
    // The link exists but its target does not, so a check that looked at the link itself would
    // answer true here.
    fs::create_symlink(root / "missing", root / "etc/sudoers.d/tembrix");
    EXPECT_FALSE(uninstall_needs_admin(root.path())) << "a dangling link";
    // Only the target is created; the link stays as it was, and the answer flips.
    testing::write_file(root / "missing", "");
    EXPECT_TRUE(uninstall_needs_admin(root.path())) << "a link to an existing file";
  }
  {
    TempDir root;
    testing::write_file(root / "Library/LaunchDaemons/com.tembrix.daemon.plist", "");
    EXPECT_TRUE(uninstall_needs_admin(root.path())) << "a macOS job file on Linux";
  }
  {
    TempDir root;
    // A match at the very end shows that the search goes on past six misses.
    testing::write_file(root / "usr/local/bin/tembrix-fleet", "");
    EXPECT_TRUE(uninstall_needs_admin(root.path())) << "the last artefact";
  }
}

}  // namespace
}  // namespace tembrix::system
