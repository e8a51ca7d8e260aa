/*
 * Prepares the files and environment a test needs and puts them back afterwards through
 * destructors. The recording helpers form a chain: `write_recording_program` generates a shell
 * script that appends each call to the file named by `recording_path`, and `recorded_calls` parses
 * that file again. The writer and the parser must therefore agree on the record format.
 */
#include "testing/fixtures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tembrix::testing {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
  // mkdtemp replaces the six X's in the buffer itself, so `pattern` holds the real path only after
  // this call.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Every step uses an error code instead of exceptions, since a throw from a destructor would end
  // the test process.
  std::error_code ignored;
  // Tests may leave read-only folders behind; make them writable first.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // `is_directory` follows links, so without the second test the permissions of a folder outside
    // the tree could change. The change comes before `increment`, which is what descends into the
    // folder.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value is copied before setenv, which may invalidate the pointer. An empty value is
  // saved as "", distinct from an unset variable.
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  if (value)
    setenv(name_.c_str(), value->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (saved_)
    setenv(name_.c_str(), saved_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// An empty line in the middle is kept: "a\n\nb" gives "a", "" and "b", while "a\n" gives just "a"
// and an empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  if (at < text.size()) lines.push_back(text.substr(at));
  return lines;
}

std::vector<fs::path> entries_of(const fs::path& dir) {
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(dir)) entries.push_back(entry.path());
  return entries;
}

// A file that cannot be opened reads as "", so a program that was never called simply has no
// recorded calls.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_script(const fs::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
}

fs::path recording_path(const fs::path& record_dir, const std::string& name) { return record_dir / (name + ".calls"); }

void write_recording_program(const fs::path& dir, const std::string& name, const fs::path& record_dir,
                             const std::string& then) {
  // A call is its argument count and its arguments, each ended by a NUL, so
  // a reader can tell a record that is still being appended.
  write_script(dir / name, "{ printf '%s\\0' \"$#\"; printf '%s\\0' \"$@\"; } >> '" +
                               recording_path(record_dir, name).string() + "'\n" + then);
}

// Example: a call with `x` and `y z` is stored as "2", "x", "y z" and gives a list of two
// arguments. A call without arguments is stored as "0", "" and gives an empty list.
std::vector<std::vector<std::string>> recorded_calls(const fs::path& record_dir, const std::string& name) {
  const std::string text = read_file(recording_path(record_dir, name));
  std::vector<std::string> fields;
  for (size_t at = 0, end; (end = text.find('\0', at)) != std::string::npos; at = end + 1)
    fields.push_back(text.substr(at, end - at));
  std::vector<std::vector<std::string>> calls;
  for (size_t i = 0; i < fields.size();) {
    const size_t count = std::stoul(fields[i++]);
    // printf with no arguments still prints the format once.
    const size_t taken = count == 0 ? 1 : count;
    // Too few fields after the count means the record is unfinished: "2", "x" has one of its two
    // arguments, so parsing stops there.
    if (i + taken > fields.size()) break;
    calls.emplace_back(fields.begin() + i, fields.begin() + i + count);
    i += taken;
  }
  return calls;
}

std::optional<std::vector<std::string>> last_recorded_call(const fs::path& record_dir, const std::string& name) {
  auto calls = recorded_calls(record_dir, name);
  if (calls.empty()) return std::nullopt;
  return std::move(calls.back());
}

}  // namespace tembrix::testing
