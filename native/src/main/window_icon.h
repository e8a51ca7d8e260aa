#pragma once

#include <cstdint>
#include <vector>

namespace tembrix::main {

// The 32 x 32 window icon: RGBA pixels, each either the accent violet
// #7c3aed fully opaque or fully transparent.
std::vector<std::uint8_t> window_icon_rgba();

}  // namespace tembrix::main
