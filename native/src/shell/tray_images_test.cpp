/*
 * Checks the disc's outline row by row against its own copy of the start table, then uses disc_run
 * to decide which colour each pixel of both images must have.
 */
#include "shell/tray_images.h"

#include <gtest/gtest.h>

#include <array>

namespace tembrix::shell {
namespace {

using shell::TrayImage;

// Rows are stored one after another with four bytes per pixel. Widening to int makes a failed
// comparison print numbers, not characters.
std::array<int, 4> pixel(const TrayImage& image, int row, int column) {
  const auto at = static_cast<std::size_t>((row * shell::tray_image_side + column) * 4);
  return {image[at], image[at + 1], image[at + 2], image[at + 3]};
}

// Rows 12 and 51 both use entry 0 and run from column 28 to 35; rows 31 and 32 meet at entry 19.
TEST(TrayImages, RunsFollowTheStartTableAndMirrorBothWays) {
  const int start[20] = {28, 25, 22, 21, 20, 18, 17, 17, 16, 15, 14, 14, 14, 13, 13, 13, 12, 12, 12, 12};
  for (int row = 0; row < 64; ++row) {
    const auto run = shell::disc_run(row);
    if (row < 12 || row > 51) {
      EXPECT_FALSE(run) << "row " << row;
      continue;
    }
    const int k = row <= 31 ? row - 12 : 51 - row;
    ASSERT_TRUE(run) << "row " << row;
    EXPECT_EQ(run->first, start[k]) << "row " << row;
    EXPECT_EQ(run->second, 63 - start[k]) << "row " << row;
  }
}

struct Colour {
  const char* name;
  const TrayImage& image;
  std::array<int, 4> disc;
};

TEST(TrayImages, OpaqueDiscOnAllZeroTransparency) {
  const Colour colours[] = {{"running", shell::running_tray_image(), {52, 199, 89, 255}},
                            {"stopped", shell::stopped_tray_image(), {255, 69, 58, 255}}};
  for (const auto& colour : colours) {
    SCOPED_TRACE(colour.name);
    EXPECT_EQ(colour.image.size(), 16384u);
    int opaque = 0;
    for (int row = 0; row < 64; ++row) {
      const auto run = shell::disc_run(row);
      for (int column = 0; column < 64; ++column) {
        const bool inside = run && column >= run->first && column <= run->second;
        const auto expected = inside ? colour.disc : std::array<int, 4>{0, 0, 0, 0};
        ASSERT_EQ(pixel(colour.image, row, column), expected) << "row " << row << " column " << column;
        opaque += inside;
      }
    }
    // Twice the 20 runs of 64 - 2 s(k) pixels.
    EXPECT_EQ(opaque, 1248);
  }
}

}  // namespace
}  // namespace tembrix::shell
