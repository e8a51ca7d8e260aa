// Times the daemon status reader natively, the way the watcher calls it: one
// call after another on one thread, with whatever daemon HOME points at.
//
//   status-bench <calls>                       the status reader
//   status-bench --floor-pid-file <pid> <calls>    only "kill -0 <pid>"
//   status-bench --floor-match <calls>      only "pgrep -f <path>", then
//                                           "ps -p <pid> -o comm=" per pid, with
//                                           the path in STATUS_BENCH_MATCH (in
//                                           the command line it would match this
//                                           program too, and cost one more "ps")
//
// The two floors are what the probes cost when a minimal C program starts
// them (posix_spawnp, a pipe, waitpid): the least a status read by pid file
// or by process match can cost.
//
// Prints one JSON line: {"alive":bool,"pid":n|null,"wall_ms":[...],
// "cpu_ms":c} where cpu_ms is the CPU time of this process and of the probes
// it started (kill, pgrep, ps), per call.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "daemon_link/daemon_status.h"

extern char** environ;

namespace {

double cpu_ms(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double total_cpu_ms() { return cpu_ms(RUSAGE_SELF) + cpu_ms(RUSAGE_CHILDREN); }

// Runs argv with standard output in a pipe (or /dev/null); its exit status.
int run(const char* const argv[], std::string* out) {
  int ends[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out) {
    if (pipe(ends) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addclose(&actions, ends[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (out) {
    close(ends[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) out->append(buffer, static_cast<size_t>(n));
    close(ends[0]);
  }
  if (failed) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Probe {
  bool alive = false;
  long pid = -1;
};

Probe floor_pid_file(const std::string& pid) {
  const char* argv[] = {"kill", "-0", pid.c_str(), nullptr};
  return {run(argv, nullptr) == 0, std::atol(pid.c_str())};
}

Probe floor_match(const std::string& path) {
  std::string pids;
  const char* pgrep[] = {"pgrep", "-f", path.c_str(), nullptr};
  if (run(pgrep, &pids) != 0) return {};
  for (char* line = std::strtok(pids.data(), "\n"); line; line = std::strtok(nullptr, "\n")) {
    std::string name;
    const char* ps[] = {"ps", "-p", line, "-o", "comm=", nullptr};
    run(ps, &name);
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
    if (name == "node") return {true, std::atol(line)};
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::function<Probe()> probe = [] {
    const auto status = tembrix::daemon_link::daemon_status();
    return Probe{status.alive, status.pid ? static_cast<long>(*status.pid) : -1};
  };
  int calls_arg = 1;
  if (argc == 4 && std::strcmp(argv[1], "--floor-pid-file") == 0) {
    probe = [pid = std::string(argv[2])] { return floor_pid_file(pid); };
    calls_arg = 3;
  } else if (argc == 3 && std::strcmp(argv[1], "--floor-match") == 0 && std::getenv("STATUS_BENCH_MATCH")) {
    probe = [path = std::string(std::getenv("STATUS_BENCH_MATCH"))] { return floor_match(path); };
    calls_arg = 2;
  }
  const int calls = argc > calls_arg ? std::atoi(argv[calls_arg]) : 100;
  if (calls <= 0) {
    std::fprintf(stderr, "usage: status-bench [--floor-pid-file <pid> | --floor-match] <calls>\n");
    return 2;
  }
  // One call first: the first child start pays for loading what later ones reuse.
  Probe last = probe();

  nlohmann::json wall = nlohmann::json::array();
  const double cpu_before = total_cpu_ms();
  for (int i = 0; i < calls; ++i) {
    const auto started = std::chrono::steady_clock::now();
    last = probe();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
    wall.push_back(took.count());
  }
  const double cpu_per_call = (total_cpu_ms() - cpu_before) / calls;

  nlohmann::json out{{"alive", last.alive},
                     {"pid", last.alive ? nlohmann::json(last.pid) : nlohmann::json(nullptr)},
                     {"wall_ms", wall},
                     {"cpu_ms", cpu_per_call}};
  std::printf("%s\n", out.dump().c_str());
  return 0;
}
