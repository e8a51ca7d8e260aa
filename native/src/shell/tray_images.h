#pragma once
// The two tray images: an opaque disc on a transparent background, green while
// the daemon runs and red while it is stopped. Built into the program as raw
// 64 x 64 RGBA (rows top to bottom); no image file is read at run time.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace tembrix::shell {

inline constexpr int tray_image_side = 64;
inline constexpr std::size_t tray_image_bytes = tray_image_side * tray_image_side * 4;
using TrayImage = std::array<std::uint8_t, tray_image_bytes>;

// The first and last opaque column of `row`, or nothing for a transparent row.
std::optional<std::pair<int, int>> disc_run(int row);

const TrayImage& running_tray_image();  // #34C759
const TrayImage& stopped_tray_image();  // #FF453A

}  // namespace tembrix::shell
