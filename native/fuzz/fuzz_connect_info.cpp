// The connect-info file as the status reader and the "read_connect_info"
// command read it: through real files under a throwaway HOME, since reading
// and parsing are one step in the program.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "daemon_link/daemon_status.h"
#include "fuzz_check.h"
#include "json_oracle.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Home {
  fs::path root;
  fs::path data_file;    // ~/.tembrix/connect_info.json
  fs::path config_file;  // ~/.config/tembrix/connect_info.json
};

Home* home = nullptr;

void remove_home() {
  if (!home) return;
  std::error_code ignored;
  fs::remove_all(home->root, ignored);
}

// A new file each time, never a truncated one: ext4 flushes a file truncated
// and written again on close, which cost this target nine tenths of its time.
void write_bytes(const fs::path& path, std::string_view bytes) {
  ::unlink(path.c_str());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  FUZZ_CHECK(fd >= 0, path.string());
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    FUZZ_CHECK(n > 0, path.string());
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

void place(const fs::path& path, const std::optional<std::string_view>& content) {
  std::error_code ignored;
  if (content) {
    write_bytes(path, *content);
  } else {
    fs::remove(path, ignored);
  }
}

// The url the status reader should take from one file.
std::optional<std::string> url_in(const std::optional<std::string_view>& content) {
  if (!content || !tembrix::base::is_valid_utf8(*content) || !fuzz::accepted_document(*content)) return std::nullopt;
  const json document = json::parse(*content);
  if (!document.is_object()) return std::nullopt;
  const auto url = document.find("url");
  if (url == document.end() || !url->is_string()) return std::nullopt;
  return url->get<std::string>();
}

void check_read_connect_info(const std::optional<std::string_view>& content) {
  const auto info = tembrix::daemon_link::read_connect_info();
  if (!content) {
    FUZZ_CHECK(!info && info.error() == "read connect_info: No such file or directory", info.error());
    return;
  }
  if (!tembrix::base::is_valid_utf8(*content)) {
    FUZZ_CHECK(!info && info.error() == "read connect_info: stream did not contain valid UTF-8", fuzz::shown(*content));
    return;
  }
  if (!fuzz::accepted_document(*content)) {
    FUZZ_CHECK(!info && info.error().starts_with("parse connect_info: "), fuzz::shown(*content));
    return;
  }
  FUZZ_CHECK(info && *info == json::parse(*content), fuzz::shown(*content));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "tembrix-fuzz-home-XXXXXX").string();
  FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, pattern);
  home = new Home{pattern, fs::path(pattern) / ".tembrix/connect_info.json",
                  fs::path(pattern) / ".config/tembrix/connect_info.json"};
  fs::create_directories(home->data_file.parent_path());
  fs::create_directories(home->config_file.parent_path());
  ::setenv("HOME", pattern.c_str(), 1);
  std::atexit(remove_home);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // First byte: which files exist, whether the data directory's file is the
  // input or a document without "url" (so the config file must answer), and
  // whether the input is the whole file or the text of its "url" member (byte
  // mutations rarely turn one kind of JSON value into another).
  fuzz::Input input(data, size);
  const std::uint8_t layout = input.byte();
  const std::string content = (layout & 8) ? "{\"url\":" + std::string(input.rest()) + "}" : std::string(input.rest());
  const std::optional<std::string_view> data_content = !(layout & 1)  ? std::nullopt
                                                       : (layout & 4) ? std::optional<std::string_view>("{\"port\": 1}")
                                                                      : std::optional<std::string_view>(content);
  const std::optional<std::string_view> config_content =
      (layout & 2) ? std::optional<std::string_view>(content) : std::nullopt;
  place(home->data_file, data_content);
  place(home->config_file, config_content);

  check_read_connect_info(config_content);

  auto expected_url = url_in(data_content);
  if (!expected_url) expected_url = url_in(config_content);
  const auto url = tembrix::daemon_link::read_disk_connect_url();
  FUZZ_CHECK(url == expected_url, fuzz::shown(content));
  return 0;
}
