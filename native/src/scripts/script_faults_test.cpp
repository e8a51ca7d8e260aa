// Administrator scripts when the machine is against them: a temporary
// directory with no room left, and a privilege helper that the user
// dismissed or that refused. (A temporary name already taken by a link is in
// run_script_test.cpp.)

#include <sys/mount.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "scripts/run_script.h"
#include "scripts/test_support.h"
#include "testing/fixtures.h"

namespace tembrix::scripts {
namespace {

namespace fs = std::filesystem;
using scripts::write_recording_helper;
using testing::entries_of;
using testing::recorded_calls;
using testing::ScopedEnv;
using testing::TempDir;

// A 64 KiB tmpfs over a fresh directory, for as long as the object lives.
// Mounting needs root; `error` says why it is not there otherwise.
class TinyTmpfs {
 public:
  TinyTmpfs() {
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") == 0)
      mounted_ = true;
    else
      error_ = std::strerror(errno);
  }
  ~TinyTmpfs() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  const fs::path& path() const { return dir_.path(); }

  // Writes a filler file until the file system says it is full.
  void fill() {
    std::ofstream filler(dir_ / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) filler.flush();
  }

 private:
  TempDir dir_{"tembrix-tiny-"};
  bool mounted_ = false;
  std::string error_;
};

class ScriptFaults : public ::testing::Test, protected scripts::ScriptSandbox {};

TEST_F(ScriptFaults, FullTemporaryDirectoryRefusesTheScriptAndLeavesNoFile) {
  write_recording_helper(bin_.path(), "pkexec", records_.path());
  struct Case {
    const char* what;
    bool filled;  // no room at all, or room for part of the script
    size_t script_bytes;
  } cases[] = {{"full before the start", true, 16}, {"full in the middle of the script", false, 256 << 10}};
  for (const auto& c : cases) {
    TinyTmpfs tiny;
    if (!tiny.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << tiny.error();
    if (c.filled) tiny.fill();
    ScopedEnv tmp("TMPDIR", tiny.path().string());
    const std::string script = "echo never\n" + std::string(c.script_bytes, '#');
    auto result = scripts::run_admin_script(script, {{"KEY", "value"}});
    ASSERT_FALSE(result) << c.what;
    EXPECT_TRUE(result.error().starts_with("write script: " + tiny.path().string() + "/tembrix-install-"))
        << result.error();
    EXPECT_TRUE(result.error().ends_with(": No space left on device")) << result.error();
    for (const auto& entry : entries_of(tiny.path()))
      EXPECT_EQ(entry.filename(), "filler") << c.what << ": left behind " << entry;
  }
  EXPECT_FALSE(fs::exists(testing::recording_path(records_.path(), "pkexec"))) << "the helper was never started";
}

TEST_F(ScriptFaults, DismissedAndRefusedPromptsAreAnswers) {
  // pkexec ends with 126 when the user dismisses its dialog and 127 when it
  // refuses (not authorised); it never runs the command then.
  struct Case {
    int status;
    const char* message;
  } cases[] = {{126, "Error executing command as another user: Request dismissed"},
               {127, "Error executing command as another user: Not authorized"}};
  for (const auto& c : cases) {
    testing::write_script(bin_ / "pkexec",
                          "echo '" + std::string(c.message) + "' >&2\nexit " + std::to_string(c.status) + "\n");
    auto result = scripts::run_admin_script("echo ran", {});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->exit_code, c.status);
    EXPECT_EQ(result->stdout_text, "");
    EXPECT_EQ(result->stderr_text, std::string(c.message) + "\n");
    EXPECT_TRUE(entries_of(tmp_.path()).empty()) << "the script file is removed";

    auto direct = scripts::run_privileged({"systemctl disable tembrix-daemon"});
    ASSERT_TRUE(direct) << direct.error();
    EXPECT_EQ(direct->exit_code, c.status);
  }
}

}  // namespace
}  // namespace tembrix::scripts
