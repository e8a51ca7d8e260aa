#pragma once
// Images for pages: PNG or JPEG bytes decoded to 8-bit RGBA, or RGBA given
// directly. Only those two formats reach a decoder, and the size a file's
// header claims is checked before any pixel memory is taken, so a small file
// claiming 100 000 x 100 000 pixels costs nothing. Pure and thread-safe: runs
// on the background runtime.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tembrix::webview {

struct ImageLimits {
  int max_side = 8192;
  std::int64_t max_pixels = 4096 * 4096;      // 64 MiB of RGBA
  std::size_t max_encoded_bytes = 64u << 20;  // of a PNG or JPEG file
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel, not premultiplied
};

std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> encoded, const ImageLimits& limits = {});
// RGBA given by a page: width x height x 4 bytes exactly.
std::expected<Image, std::string> image_from_rgba(std::vector<std::uint8_t> rgba, std::int64_t width,
                                                  std::int64_t height, const ImageLimits& limits = {});
// Reads at most `limits.max_encoded_bytes` of the file, then decodes it.
std::expected<Image, std::string> decode_image_file(const std::string& path, const ImageLimits& limits = {});

// Standard base64 with padding; anything else is refused (GLib's own decoder
// skips what it does not know).
std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text);
std::string encode_base64(std::span<const std::uint8_t> bytes);

}  // namespace tembrix::webview
