// Replays saved inputs through a fuzz target, for compilers without
// libFuzzer (g++): fuzzing itself is libFuzzer's job, but a g++ build still
// runs every input the corpora hold, so a regression in a parser shows up
// there too.
//
//   target [-flag=value ...] PATH...
//
// Each PATH is a file or a directory whose files are run, once each, in name
// order. libFuzzer's flags are accepted and ignored, so native/fuzz/run drives
// both the same way. A broken invariant aborts, and the sanitizers report as
// usual; the input being run is named on standard error first.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_in(const fs::path& path) {
  std::error_code error;
  if (!fs::is_directory(path, error)) return {path};
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(path, error))
    if (entry.is_regular_file(error)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Read into a buffer of exactly the file's size, so a read past the end of
// the input is caught by AddressSanitizer.
void run_one(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  std::fprintf(stderr, "Running: %s\n", file.c_str());
  auto* exact = new std::uint8_t[bytes.size()];
  std::copy(bytes.begin(), bytes.end(), exact);
  LLVMFuzzerTestOneInput(exact, bytes.size());
  delete[] exact;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  long runs = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with('-')) continue;
    for (const auto& file : inputs_in(arg)) {
      run_one(file);
      ++runs;
    }
  }
  // The lines native/fuzz/run reads from libFuzzer's output.
  std::fprintf(stderr, "stat::number_of_executed_units: %ld\n", runs);
  std::fprintf(stderr, "Done %ld runs (replay only)\n", runs);
  return 0;
}
