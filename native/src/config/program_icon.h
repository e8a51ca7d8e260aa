#pragma once

#include <cstdint>
#include <vector>

namespace tembrix::config {

inline constexpr int program_icon_size = 32;

// The program's picture, program_icon_size pixels square: RGBA pixels, each
// either the accent violet #7c3aed fully opaque or fully transparent. The
// window shows it, and so does a notification where the desktop has no icon
// of the program's installed to find by name.
std::vector<std::uint8_t> program_icon_rgba();

}  // namespace tembrix::config
