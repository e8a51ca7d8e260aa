// Times the daemon status reader natively, the way the watcher calls it: one
// call after another on one thread, with whatever daemon HOME points at.
//
//   status-bench <calls>
//
// Prints one JSON line: {"alive":bool,"pid":n|null,"wall_ms":[...],
// "cpu_ms":c} where cpu_ms is the CPU time of this process and of the probes
// it started (kill, pgrep, ps), per call.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "daemon_link/daemon_status.h"

namespace {

double cpu_ms(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double total_cpu_ms() { return cpu_ms(RUSAGE_SELF) + cpu_ms(RUSAGE_CHILDREN); }

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 100;
  if (calls <= 0) {
    std::fprintf(stderr, "usage: status-bench <calls>\n");
    return 2;
  }
  // One call first: the first child start pays for loading what later ones reuse.
  auto status = tembrix::daemon_link::daemon_status();

  nlohmann::json wall = nlohmann::json::array();
  const double cpu_before = total_cpu_ms();
  for (int i = 0; i < calls; ++i) {
    const auto started = std::chrono::steady_clock::now();
    status = tembrix::daemon_link::daemon_status();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
    wall.push_back(took.count());
  }
  const double cpu_per_call = (total_cpu_ms() - cpu_before) / calls;

  nlohmann::json out{{"alive", status.alive},
                     {"pid", status.pid ? nlohmann::json(*status.pid) : nlohmann::json(nullptr)},
                     {"wall_ms", wall},
                     {"cpu_ms", cpu_per_call}};
  std::printf("%s\n", out.dump().c_str());
  return 0;
}
