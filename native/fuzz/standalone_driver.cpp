// A small stand-in for libFuzzer, for compilers without it (g++): the same
// entry points (LLVMFuzzerTestOneInput, LLVMFuzzerInitialize) and the part of
// libFuzzer's command line that native/fuzz/run uses.
//
//   target [-flag=value ...] CORPUS_DIR... : fuzz; new inputs go to the first dir
//   target FILE...                         : run each file once (replay a crash)
//
// Flags: -max_total_time, -runs, -max_len, -timeout, -seed, -artifact_prefix,
// -dict; others are ignored. Coverage comes from g++'s
// -fsanitize-coverage=trace-pc on the target's code; inputs that reach new
// edges join the pool of inputs to mutate.

#include <sanitizer/common_interface_defs.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Edge coverage, AFL style: the pair (previous block, this block) picks a
// counter.
constexpr std::size_t map_size = 1 << 16;
std::array<std::uint8_t, map_size> edges{};
std::array<std::uint8_t, map_size> seen_classes{};
std::uintptr_t previous_block = 0;

struct Options {
  long max_total_time = 0;  // seconds, 0 = no limit
  long runs = -1;           // -1 = no limit
  std::size_t max_len = 4096;
  long timeout = 1200;
  unsigned seed = 0;
  std::string artifact_prefix = "./";
  std::vector<std::string> dicts;
  std::vector<std::string> paths;
};

// What the crash paths need, reachable from signal and death callbacks.
const Bytes* current_input = nullptr;
std::atomic<long> executions{0};
std::atomic<Clock::rep> input_started{0};
std::string artifact_prefix;
Clock::time_point start_time;

std::uint64_t fnv1a(const Bytes& bytes) {
  std::uint64_t hash = 1469598103934665603ull;
  for (auto b : bytes) hash = (hash ^ b) * 1099511628211ull;
  return hash;
}

std::string hex(std::uint64_t value) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(value));
  return buf;
}

void print_stats() {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start_time).count();
  std::fprintf(stderr, "stat::number_of_executed_units: %ld\n", executions.load());
  std::fprintf(stderr, "stat::average_exec_per_sec:     %ld\n", seconds ? executions.load() / seconds : executions.load());
}

void write_artifact(const char* kind) {
  if (!current_input) return;
  const std::string path = artifact_prefix + kind + hex(fnv1a(*current_input));
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(current_input->data(), 1, current_input->size(), file);
    std::fclose(file);
    std::fprintf(stderr, "artifact_prefix='%s'; Test unit written to %s\n", artifact_prefix.c_str(), path.c_str());
  }
  print_stats();
}

void on_sanitizer_death() { write_artifact("crash-"); }

void on_fatal_signal(int signal_number) {
  std::fprintf(stderr, "==%d== ERROR: deadly signal %d\n", static_cast<int>(getpid()), signal_number);
  write_artifact("crash-");
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void watch_for_timeouts(long limit) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto started = input_started.load();
    if (started == 0) continue;
    const auto running = Clock::now() - Clock::time_point(Clock::duration(started));
    if (running > std::chrono::seconds(limit)) {
      std::fprintf(stderr, "==%d== ERROR: timeout after %ld seconds\n", static_cast<int>(getpid()), limit);
      write_artifact("timeout-");
      std::_Exit(70);
    }
  }
}

// AFL's hit-count classes: a loop that runs 4 times instead of once counts as
// new behaviour, 5 instead of 4 does not.
std::uint8_t count_class(std::uint8_t count) {
  if (count <= 2) return count;
  if (count == 3) return 4;
  if (count < 8) return 8;
  if (count < 16) return 16;
  if (count < 32) return 32;
  if (count < 128) return 64;
  return 128;
}

// Runs one input; true when it reached an edge never seen before, or one as
// many times as never before.
bool execute(const Bytes& input) {
  // A copy of exactly the input's size, so reads past the end are caught.
  Bytes exact(input);
  current_input = &exact;
  edges.fill(0);
  previous_block = 0;
  input_started = Clock::now().time_since_epoch().count();
  LLVMFuzzerTestOneInput(exact.data(), exact.size());
  input_started = 0;
  current_input = nullptr;
  ++executions;

  bool new_coverage = false;
  // Most of the map stays zero: look at it a word at a time.
  for (std::size_t word = 0; word < map_size; word += 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, &edges[word], sizeof chunk);
    if (chunk == 0) continue;
    for (std::size_t i = word; i < word + 8; ++i) {
      const std::uint8_t seen = count_class(edges[i]);
      if ((seen_classes[i] & seen) == seen) continue;
      seen_classes[i] |= seen;
      new_coverage = true;
    }
  }
  return new_coverage;
}

Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// libFuzzer's dictionary format: one "token" per line, with \\, \" and \xNN.
std::vector<Bytes> read_dictionary(const std::string& path) {
  std::vector<Bytes> tokens;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const auto open = line.find('"');
    const auto close = line.rfind('"');
    if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open) continue;
    Bytes token;
    for (std::size_t i = open + 1; i < close; ++i) {
      if (line[i] == '\\' && i + 1 < close) {
        if (line[i + 1] == 'x' && i + 3 < close) {
          token.push_back(static_cast<std::uint8_t>(std::stoi(line.substr(i + 2, 2), nullptr, 16)));
          i += 3;
        } else {
          token.push_back(static_cast<std::uint8_t>(line[++i]));
        }
      } else {
        token.push_back(static_cast<std::uint8_t>(line[i]));
      }
    }
    if (!token.empty()) tokens.push_back(std::move(token));
  }
  return tokens;
}

class Mutator {
 public:
  Mutator(unsigned seed, std::size_t max_len, std::vector<Bytes> dictionary)
      : random_(seed), max_len_(max_len), dictionary_(std::move(dictionary)) {}

  Bytes mutate(const Bytes& base, const std::vector<Bytes>& pool) {
    Bytes out = base;
    const int rounds = 1 + static_cast<int>(below(4));
    for (int i = 0; i < rounds; ++i) mutate_once(out, pool);
    if (out.size() > max_len_) out.resize(max_len_);
    return out;
  }

  std::size_t below(std::size_t n) { return n ? std::uniform_int_distribution<std::size_t>(0, n - 1)(random_) : 0; }

 private:
  void mutate_once(Bytes& out, const std::vector<Bytes>& pool) {
    static constexpr std::uint8_t interesting[] = {0, 1, 0x7f, 0x80, 0xff, '\n', '"', '%', ':', '/', '.', '+', '0', '9'};
    switch (below(9)) {
      case 0:
        if (!out.empty()) out[below(out.size())] ^= static_cast<std::uint8_t>(1u << below(8));
        break;
      case 1:
        if (!out.empty()) out[below(out.size())] = static_cast<std::uint8_t>(below(256));
        break;
      case 2:
        out.insert(out.begin() + static_cast<long>(below(out.size() + 1)), static_cast<std::uint8_t>(below(256)));
        break;
      case 3:
        if (!out.empty()) {
          const std::size_t at = below(out.size()), n = 1 + below(std::min<std::size_t>(out.size() - at, 8));
          out.erase(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + n));
        }
        break;
      case 4:
        if (!out.empty()) {
          const std::size_t at = below(out.size()), n = 1 + below(std::min<std::size_t>(out.size() - at, 16));
          Bytes piece(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + n));
          out.insert(out.begin() + static_cast<long>(below(out.size() + 1)), piece.begin(), piece.end());
        }
        break;
      case 5:
        if (!out.empty()) out[below(out.size())] = interesting[below(sizeof interesting)];
        break;
      case 6:
      case 7:
        if (!dictionary_.empty()) {
          const Bytes& token = dictionary_[below(dictionary_.size())];
          out.insert(out.begin() + static_cast<long>(below(out.size() + 1)), token.begin(), token.end());
        }
        break;
      default:
        if (!pool.empty()) {
          // Splice: our head, another input's tail.
          const Bytes& other = pool[below(pool.size())];
          out.resize(below(out.size() + 1));
          const std::size_t from = below(other.size() + 1);
          out.insert(out.end(), other.begin() + static_cast<long>(from), other.end());
        }
        break;
    }
  }

  std::mt19937 random_;
  std::size_t max_len_;
  std::vector<Bytes> dictionary_;
};

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') {
      options.paths.push_back(arg);
      continue;
    }
    const auto equals = arg.find('=');
    const std::string name = arg.substr(1, equals == std::string::npos ? std::string::npos : equals - 1);
    const std::string value = equals == std::string::npos ? "1" : arg.substr(equals + 1);
    if (name == "max_total_time") options.max_total_time = std::stol(value);
    else if (name == "runs") options.runs = std::stol(value);
    else if (name == "max_len") options.max_len = std::stoul(value);
    else if (name == "timeout") options.timeout = std::stol(value);
    else if (name == "seed") options.seed = static_cast<unsigned>(std::stoul(value));
    else if (name == "artifact_prefix") options.artifact_prefix = value;
    else if (name == "dict") options.dicts.push_back(value);
    else std::fprintf(stderr, "INFO: ignoring flag -%s\n", name.c_str());
  }
  if (options.seed == 0) options.seed = std::random_device{}();
  return options;
}

int replay(const std::vector<std::string>& files) {
  for (const auto& file : files) {
    const Bytes input = read_bytes(file);
    std::fprintf(stderr, "Running: %s\n", file.c_str());
    execute(input);
    std::fprintf(stderr, "Executed %s\n", file.c_str());
  }
  return 0;
}

int fuzz(const Options& options) {
  std::vector<Bytes> pool;
  for (const auto& dir : options.paths) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error))
      if (entry.is_regular_file()) pool.push_back(read_bytes(entry.path()));
  }
  std::fprintf(stderr, "INFO: Seed: %u\nINFO: %zu files found in the corpus\n", options.seed, pool.size());
  if (pool.empty()) pool.push_back({});
  const fs::path output = options.paths.empty() ? fs::path() : fs::path(options.paths.front());

  std::vector<Bytes> dictionary;
  for (const auto& path : options.dicts) {
    auto tokens = read_dictionary(path);
    dictionary.insert(dictionary.end(), tokens.begin(), tokens.end());
  }
  Mutator mutator(options.seed, options.max_len, std::move(dictionary));

  for (const auto& input : pool) execute(input);
  const auto deadline = start_time + std::chrono::seconds(options.max_total_time);
  while ((options.runs < 0 || executions < options.runs) &&
         (options.max_total_time == 0 || Clock::now() < deadline)) {
    Bytes input = mutator.mutate(pool[mutator.below(pool.size())], pool);
    if (!execute(input)) continue;
    if (!output.empty()) {
      std::ofstream(output / hex(fnv1a(input)), std::ios::binary)
          .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    }
    pool.push_back(std::move(input));
  }
  print_stats();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start_time).count();
  std::fprintf(stderr, "Done %ld runs in %ld second(s)\n", executions.load(), static_cast<long>(seconds));
  return 0;
}

}  // namespace

extern "C" void __sanitizer_cov_trace_pc() {
  const auto block = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  const auto slot = (block ^ previous_block) % map_size;
  if (edges[slot] != 0xff) ++edges[slot];
  previous_block = block >> 1;
}

int main(int argc, char** argv) {
  start_time = Clock::now();
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  const Options options = parse_options(argc, argv);
  artifact_prefix = options.artifact_prefix;
  __sanitizer_set_death_callback(on_sanitizer_death);
  for (int signal_number : {SIGABRT, SIGFPE, SIGILL, SIGBUS}) ::signal(signal_number, on_fatal_signal);
  std::thread(watch_for_timeouts, options.timeout).detach();

  const bool replaying = !options.paths.empty() &&
                         std::all_of(options.paths.begin(), options.paths.end(),
                                     [](const std::string& p) { return fs::is_regular_file(p); });
  return replaying ? replay(options.paths) : fuzz(options);
}
