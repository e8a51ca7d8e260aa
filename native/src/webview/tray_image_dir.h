#pragma once
// A private directory for a tray icon's image files: the user's runtime
// directory when there is one (it is per user and mode 0700), otherwise a
// fresh temporary directory. It goes, with its files, when its owner does, and
// at the latest when the process exits normally.

#include <expected>
#include <string>

namespace tembrix::webview {

class TrayImageDir {
 public:
  static std::expected<TrayImageDir, std::string> create();
  TrayImageDir() = default;
  ~TrayImageDir();
  TrayImageDir(TrayImageDir&& other) noexcept;
  TrayImageDir& operator=(TrayImageDir&& other) noexcept;
  TrayImageDir(const TrayImageDir&) = delete;
  TrayImageDir& operator=(const TrayImageDir&) = delete;

  // Empty for a directory that was never made or has moved.
  const std::string& path() const { return path_; }

 private:
  explicit TrayImageDir(std::string path) : path_(std::move(path)) {}
  void remove();
  std::string path_;
};

}  // namespace tembrix::webview
