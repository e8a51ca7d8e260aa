// The temporary administrator script's life: locked while its run lives,
// gone when the run ends or the process exits, and swept at the next start
// when a killed run left it.

#include "scripts/admin_script_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "base/process.h"
#include "scripts/test_support.h"
#include "testing/fixtures.h"

namespace tembrix::scripts {
namespace {

namespace fs = std::filesystem;
using scripts::AdminScriptFile;
using scripts::sweep_left_admin_scripts;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(AdminScriptName, OnlyTheProgramsOwnPattern) {
  struct Case {
    const char* name;
    bool ours;
  } cases[] = {
      {"tembrix-install-0.sh", true},       {"tembrix-install-1712345678901234.sh", true},
      {"tembrix-install-.sh", false},       {"tembrix-install-12x.sh", false},
      {"tembrix-install-12.sh.bak", false}, {"tembrix-install-12.txt", false},
      {"xtembrix-install-12.sh", false},    {"tembrix-install--1.sh", false},
      {"tembrix-uninstall-12.sh", false},   {"tembrix-install-1 2.sh", false},
  };
  for (const auto& c : cases) EXPECT_EQ(scripts::is_admin_script_name(c.name), c.ours) << c.name;
  EXPECT_EQ(scripts::admin_script_dir(nullptr), "/tmp");
  EXPECT_EQ(scripts::admin_script_dir(""), "/tmp");
  EXPECT_EQ(scripts::admin_script_dir("/run/user/1000"), "/run/user/1000");
  EXPECT_EQ(scripts::admin_script_dir("tmp"), fs::current_path() / "tmp");
}

// A separate process that holds a file's lock until it is stopped, as a
// second running copy of the program would.
class LockHolder {
 public:
  explicit LockHolder(const fs::path& file) {
    const fs::path ready = dir_ / "ready";
    // flock(1) takes the lock, then the shell says so and waits.
    const std::string line =
        "exec 9<'" + file.string() + "' && flock -x 9 && touch '" + ready.string() + "' && exec sleep 600";
    const gchar* argv[] = {"bash", "-c", line.c_str(), nullptr};
    base::error_ptr error;
    child_ = base::gobject_ptr<GSubprocess>::adopt(g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_NONE, error.out()));
    while (child_ && !fs::exists(ready) && !g_subprocess_get_if_exited(child_.get())) g_usleep(10000);
  }
  ~LockHolder() {
    if (!child_) return;
    g_subprocess_force_exit(child_.get());
    g_subprocess_wait(child_.get(), nullptr, nullptr);
  }
  bool holding() const { return child_ && fs::exists(dir_ / "ready"); }

 private:
  TempDir dir_{"tembrix-lock-"};
  base::gobject_ptr<GSubprocess> child_;
};

TEST(AdminScriptSweep, RemovesOnlyWhatAKilledRunOfThisUserLeft) {
  TempDir tmp("tembrix-tmp-");
  const uid_t me = ::geteuid();
  // As by a killed run: the right name, this user's, nobody holds it.
  const fs::path left = tmp / "tembrix-install-100.sh";
  write_file(left, "export API_KEY='secret'\n");
  // Not ours by name or kind: they stay.
  const std::vector<fs::path> kept_names = {tmp / "tembrix-install-101.txt", tmp / "tembrix-install-.sh",
                                            tmp / "other.sh", tmp / "tembrix-install-102.sh.bak"};
  for (const auto& path : kept_names) write_file(path, "x");
  fs::create_directory(tmp / "tembrix-install-103.sh");
  const fs::path target = tmp / "target";
  write_file(target, "the link's target");
  fs::create_symlink(target, tmp / "tembrix-install-104.sh");
  // In use: one by a live run of this process, one locked by another process.
  auto live = AdminScriptFile::create(tmp / "tembrix-install-105.sh", "export API_KEY='live'\n");
  ASSERT_TRUE(live) << live.error();
  std::optional<LockHolder> holder;
  const fs::path elsewhere = tmp / "tembrix-install-106.sh";
  if (scripts::have_program("flock")) {
    write_file(elsewhere, "held");
    holder.emplace(elsewhere);
    ASSERT_TRUE(holder->holding());
  }
  // Another user's file, when this test may make one (as root).
  const fs::path foreign = tmp / "tembrix-install-107.sh";
  if (me == 0) {
    write_file(foreign, "someone else's");
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  }

  const auto outcome = sweep_left_admin_scripts(tmp.path(), me);
  EXPECT_EQ(outcome.removed, 1);
  EXPECT_EQ(outcome.in_use, holder ? 2 : 1);
  EXPECT_FALSE(fs::exists(left));
  for (const auto& path : kept_names) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::is_directory(tmp / "tembrix-install-103.sh"));
  EXPECT_TRUE(fs::is_symlink(tmp / "tembrix-install-104.sh"));
  EXPECT_EQ(read_file(target), "the link's target");
  EXPECT_EQ(read_file(live->path()), "export API_KEY='live'\n") << "a live run's file stays";
  if (holder) {
    EXPECT_EQ(read_file(elsewhere), "held") << "a file another process holds stays";
  }
  if (me == 0) {
    EXPECT_EQ(read_file(foreign), "someone else's") << "another user's file stays";
  }

  // The sweep of another user leaves this user's files alone.
  write_file(left, "left again");
  EXPECT_EQ(sweep_left_admin_scripts(tmp.path(), me == 0 ? 1 : me + 1).removed, 0);
  EXPECT_TRUE(fs::exists(left));

  // A missing directory is nothing to sweep.
  EXPECT_EQ(sweep_left_admin_scripts(tmp / "missing", me).removed, 0);
}

TEST(AdminScriptFileTest, ALiveFileIsLockedAndGoesWithItsRun) {
  TempDir tmp("tembrix-tmp-");
  const fs::path path = tmp / "tembrix-install-7.sh";
  {
    auto file = AdminScriptFile::create(path, "echo hi\n");
    ASSERT_TRUE(file) << file.error();
    auto moved = std::move(*file);
    EXPECT_EQ(sweep_left_admin_scripts(tmp.path(), ::geteuid()).in_use, 1);
    EXPECT_EQ(read_file(path), "echo hi\n");
    EXPECT_FALSE(AdminScriptFile::create(path, "again")) << "the name is taken while the run lives";
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(testing::entries_of(tmp.path()).empty());
}

TEST(AdminScriptFileDeathTest, LiveFilesAreRemovedWhenTheProcessExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir tmp("tembrix-tmp-");
  const fs::path path = tmp / "tembrix-install-8.sh";
  EXPECT_EXIT(
      {
        // Never destroyed (and still reachable, for the leak checker): only
        // the exit-time clean-up can remove it.
        static auto* file = new auto(AdminScriptFile::create(path, "export API_KEY='secret'\n"));
        if (!*file || !fs::exists(path)) std::_Exit(3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(testing::entries_of(tmp.path()).empty());
}

}  // namespace
}  // namespace tembrix::scripts
