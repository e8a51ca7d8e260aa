#pragma once
// Raw RGBA pixels, and writing them as a PNG file.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace tembrix::webview {

struct RgbaImage {
  std::span<const std::uint8_t> pixels;  // rows top to bottom, 4 bytes a pixel
  int width = 0;
  int height = 0;
};

// Fails when the pixels do not make width x height, or the file cannot be
// written.
std::expected<void, std::string> write_png(const RgbaImage& image, const std::string& path);

}  // namespace tembrix::webview
