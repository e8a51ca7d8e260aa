#include "shell/tray_images.h"

namespace tembrix::shell {
namespace {

// Where the opaque run starts in rows 12 to 31; the lower half mirrors it and
// every run ends at the mirrored column, so the disc is symmetric both ways
// and has no anti-aliased edge.
constexpr int disc_top = 12;
constexpr int disc_bottom = 51;
constexpr std::array<int, 20> run_start{28, 25, 22, 21, 20, 18, 17, 17, 16, 15, 14, 14, 14, 13, 13, 13, 12, 12, 12, 12};

constexpr std::optional<std::pair<int, int>> run_of(int row) {
  if (row < disc_top || row > disc_bottom) return std::nullopt;
  const int k = row - disc_top < static_cast<int>(run_start.size()) ? row - disc_top : disc_bottom - row;
  const int start = run_start[static_cast<std::size_t>(k)];
  return std::pair{start, tray_image_side - 1 - start};
}

constexpr TrayImage disc(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  TrayImage pixels{};  // transparent pixels are all zero
  for (int row = 0; row < tray_image_side; ++row) {
    const auto run = run_of(row);
    if (!run) continue;
    for (int column = run->first; column <= run->second; ++column) {
      const auto at = static_cast<std::size_t>((row * tray_image_side + column) * 4);
      pixels[at] = red;
      pixels[at + 1] = green;
      pixels[at + 2] = blue;
      pixels[at + 3] = 255;
    }
  }
  return pixels;
}

constexpr TrayImage running_pixels = disc(52, 199, 89);
constexpr TrayImage stopped_pixels = disc(255, 69, 58);

}  // namespace

std::optional<std::pair<int, int>> disc_run(int row) { return run_of(row); }

const TrayImage& running_tray_image() { return running_pixels; }
const TrayImage& stopped_tray_image() { return stopped_pixels; }

}  // namespace tembrix::shell
