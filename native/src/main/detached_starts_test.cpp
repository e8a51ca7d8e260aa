// The program starts children it never waits for: the daemon launcher's
// shell, the desktop opener and the inspector's terminal. GLib reaps them on
// its worker thread; after a thousand starts of each, none may be left as a
// zombie of this process.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "bridge/platform_commands.h"
#include "daemon_link/launcher.h"
#include "shell/inspector.h"
#include "testing/fixtures.h"

namespace tembrix::main {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;

struct Children {
  int running = 0;
  int zombies = 0;
};

// This process's children as /proc shows them: "pid (comm) S ppid ...", with
// the state and parent after the last ")" since comm may hold anything.
Children children_of_this_process() {
  Children found;
  const pid_t self = ::getpid();
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A child may end between listing and reading: its file reads as empty.
    const std::string stat = testing::read_file(entry.path() / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent != self) continue;
    if (state == 'Z')
      ++found.zombies;
    else
      ++found.running;
  }
  return found;
}

// Polls with a bound: neither the children's end nor GLib's reaping gives
// this test an event to wait on.
bool poll_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

void print_figure(const std::string& name, int value) {
  ::testing::Test::RecordProperty(name, value);
  std::printf("figure: %s %d\n", name.c_str(), value);
  std::fflush(stdout);
}

class DetachedStarts : public ::testing::Test {
 protected:
  static constexpr int starts = 1000;

  // A stand-in that leaves one byte in the record file and ends.
  void stub(const fs::path& file) { testing::write_script(file, "printf x >> '" + record().string() + "'\n"); }
  fs::path record() const { return bin / "started"; }
  size_t recorded() const {
    std::error_code error;
    const auto size = fs::file_size(record(), error);
    return error ? 0 : static_cast<size_t>(size);
  }

  void start_many_and_check(const std::string& what, const std::function<void()>& start) {
    ASSERT_EQ(children_of_this_process().running + children_of_this_process().zombies, 0) << "children before";
    for (int i = 0; i < starts; ++i) start();
    EXPECT_TRUE(poll_until([&] { return recorded() >= starts; }, 120s))
        << what << ": " << recorded() << " of " << starts << " stand-ins ran";
    // Every stand-in has ended its work; give GLib the time to collect them.
    poll_until([] { return children_of_this_process().running + children_of_this_process().zombies == 0; }, 30s);
    const Children left = children_of_this_process();
    print_figure("zombies_after_1000_" + what, left.zombies);
    EXPECT_EQ(left.zombies, 0) << what;
    EXPECT_EQ(left.running, 0) << what;
  }

  TempDir home{"tembrix-home-"};
  TempDir bin{"tembrix-bin-"};
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv path_env{"PATH", bin.path().string() + ":/usr/bin:/bin"};
  ScopedEnv no_data_override{"TEMBRIX_DATA_DIR", std::nullopt};
};

TEST_F(DetachedStarts, LauncherLeavesNoZombie) {
  stub(home / ".local/bin/tembrix");
  start_many_and_check("launcher", [] { daemon_link::launch_daemon(); });
}

TEST_F(DetachedStarts, DesktopOpenerLeavesNoZombie) {
  stub(bin / "xdg-open");
  start_many_and_check("opener", [] { ASSERT_TRUE(bridge::open_with_desktop("https://example.test/")); });
}

TEST_F(DetachedStarts, InspectorLeavesNoZombie) {
  stub(bin / "gnome-terminal");
  start_many_and_check("inspector", [] { shell::open_inspector(); });
}

}  // namespace
}  // namespace tembrix::main
