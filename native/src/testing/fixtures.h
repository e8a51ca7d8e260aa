#pragma once
// Test fixtures: temporary directories, environment overrides and small file
// helpers. Tests never touch the user's own home or desktop.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tembrix::testing {

// A fresh directory under the system temporary directory, removed with all its
// contents when the object goes away.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "tembrix-test-");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
};

// Sets (or, with std::nullopt, unsets) an environment variable for the life of
// the object and restores the earlier value afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

void write_file(const std::filesystem::path& path, const std::string& content);
// The lines of a text without their line feeds (a last unterminated line counts).
std::vector<std::string> lines_of(const std::string& text);
// The entries of a directory, in no particular order.
std::vector<std::filesystem::path> entries_of(const std::filesystem::path& dir);
std::string read_file(const std::filesystem::path& path);
// Writes an executable shell script (mode 0755) with the given body after a
// "#!/bin/sh" line.
void write_script(const std::filesystem::path& path, const std::string& body);

// A stand-in program `dir`/`name` that records every call in `record_dir`,
// then runs the shell code `then` (with the call's arguments as "$@"). It
// needs no PATH of its own.
void write_recording_program(const std::filesystem::path& dir, const std::string& name,
                             const std::filesystem::path& record_dir, const std::string& then = "");
// Where the calls of `name` are recorded.
std::filesystem::path recording_path(const std::filesystem::path& record_dir, const std::string& name);
// Each recorded call as its argument list, oldest first. A call whose record
// is still being written is left out.
std::vector<std::vector<std::string>> recorded_calls(const std::filesystem::path& record_dir, const std::string& name);
// The arguments of the latest call, if there was one.
std::optional<std::vector<std::string>> last_recorded_call(const std::filesystem::path& record_dir,
                                                           const std::string& name);

}  // namespace tembrix::testing
