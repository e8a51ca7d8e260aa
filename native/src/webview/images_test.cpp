/*
 * Builds small PNG and JPEG pictures in memory, damages or relabels some of them, and checks what
 * the decoders return or how they refuse. Most checks pass through one helper that turns a result
 * into "WxH" or "! " plus the error, so a single string comparison covers success and failure.
 * Other tests look at the pixel bytes, at reading from disk, and at base64 in both directions.
 */
#include "webview/images.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "base/handle.h"
#include "testing/fixtures.h"

namespace tembrix::webview {
namespace {

using webview::decode_image;
using Bytes = std::vector<std::uint8_t>;

// A w x h picture: red rising left to right, alpha 128 when `alpha`.
Bytes encoded(const char* type, int w, int h, bool alpha) {
  auto pixbuf = base::gobject_ptr<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, w, h));
  guint8* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  // Rows may be padded at their end, so a pixel's address comes from the rowstride and not from w
  // times channels.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get()), channels = alpha ? 4 : 3;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      guint8* p = pixels + y * stride + x * channels;
      // Red spans 0 to 255 over the width: for w = 3 it is 0, 127, 255. The max keeps a
      // one-pixel-wide picture from dividing by zero.
      p[0] = static_cast<guint8>(x * 255 / std::max(1, w - 1));
      p[1] = 0;
      p[2] = 255;
      if (alpha) p[3] = 128;
    }
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, type, nullptr, nullptr));
  // The bytes are copied out because the buffer belongs to the caller and has to go back through
  // g_free.
  Bytes out(buffer, buffer + size);
  g_free(buffer);
  return out;
}

// The bitwise CRC-32 that PNG chunks use. Subtracting the low bit from zero gives a mask of all
// ones or all zeros, so the polynomial is applied only when the bit shifted out was 1.
std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Writes big-endian, as PNG stores its integers: the shifts are 24, 16, 8 and 0. The four bytes
// must already exist in `out`.
void put32(Bytes& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A real PNG whose header then claims another size (with a valid checksum).
Bytes claiming(std::uint32_t width, std::uint32_t height) {
  Bytes png = encoded("png", 2, 2, true);
  // The width sits at byte 16, after the 8-byte signature, the 4-byte chunk length and the 4-byte
  // "IHDR". The height follows at 20, and the checksum at 16 + 13 = 29. Without a fresh checksum
  // the file could be refused for damage and not for its size.
  put32(png, 16, width);
  put32(png, 20, height);
  put32(png, 29, crc32(png.data() + 12, 17));  // over "IHDR" and its 13 bytes
  return png;
}

std::string outcome(const std::expected<webview::Image, std::string>& got) {
  if (!got) return "! " + got.error();
  return std::to_string(got->width) + "x" + std::to_string(got->height);
}

TEST(ImageDecoding, DecodesOrRefusesClearly) {
  Bytes png = encoded("png", 40, 30, true);
  Bytes jpeg = encoded("jpeg", 16, 8, false);
  Bytes truncated(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
  Bytes corrupt = png;
  // Starting at byte 40 leaves the signature and the header chunk, which ends at byte 33, intact,
  // so the damage is met in later chunks and not by the format check.
  for (std::size_t i = 40; i < corrupt.size(); i += 7) corrupt[i] ^= 0x5a;
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
  Bytes signature_only(png.begin(), png.begin() + 8);
  // A JPEG that carries another one inside (as a camera's thumbnail is),
  // whose end marker is no end of the outer picture.
  Bytes with_thumbnail = encoded("jpeg", 64, 64, false);
  // An APP1 segment: the length 8 counts its own two bytes plus the six that follow, which end in
  // a start marker and an end marker. It goes in right after the outer picture's two-byte start
  // marker.
  const Bytes thumbnail_segment = {0xff, 0xe1, 0x00, 0x08, 'E', 'x', 0xff, 0xd8, 0xff, 0xd9};
  with_thumbnail.insert(with_thumbnail.begin() + 2, thumbnail_segment.begin(), thumbnail_segment.end());
  // The inner end marker survives this cut, so merely finding one somewhere in the bytes does not
  // show that the picture is complete.
  Bytes truncated_with_thumbnail(with_thumbnail.begin(), with_thumbnail.end() - 200);

  const struct {
    const char* name;
    Bytes bytes;
    const char* want;  // "WxH" or the start of the refusal
  } rows[] = {
      {"png with alpha", png, "40x30"},
      {"jpeg", jpeg, "16x8"},
      {"empty", {}, "! image: no bytes"},
      {"another format", gif, "! image: not a PNG or JPEG image"},
      {"signature only", signature_only, "! image: cannot decode"},
      {"truncated", truncated, "! image: cannot decode"},
      {"truncated jpeg", Bytes(jpeg.begin(), jpeg.end() - 40), "! image: cannot decode"},
      {"jpeg with a thumbnail", with_thumbnail, "64x64"},
      {"truncated jpeg with a thumbnail", truncated_with_thumbnail, "! image: cannot decode"},
      {"corrupt", corrupt, "! image: cannot decode"},
      {"header claims 100000 x 100000", claiming(100000, 100000),
       "! image: 100000 x 100000 pixels is larger than allowed (8192 a side, 16777216 in all)"},
      {"header claims 8192 x 8192", claiming(8192, 8192), "! image: 8192 x 8192 pixels is larger than allowed"},
  };
  // Only the start is compared, because a refusal may go on with details. The 8192 x 8192 row
  // passes the side limit and fails on the total: 67108864 pixels against 16777216.
  for (const auto& row : rows) {
    const std::string got = outcome(decode_image(row.bytes));
    EXPECT_TRUE(got.starts_with(row.want)) << row.name << ": " << got;
  }
}

TEST(ImageDecoding, GivesStraightRgbaRowsTopToBottom) {
  auto png = decode_image(encoded("png", 3, 2, true));
  ASSERT_TRUE(png) << png.error();
  ASSERT_EQ(png->rgba.size(), 3u * 2 * 4);
  // The first row's three pixels. Blue stays 255 beside alpha 128; premultiplied it would be about
  // 128.
  EXPECT_EQ((std::vector<int>(png->rgba.begin(), png->rgba.begin() + 12)),
            (std::vector<int>{0, 0, 255, 128, 127, 0, 255, 128, 255, 0, 255, 128}));
  auto jpeg = decode_image(encoded("jpeg", 4, 4, false));
  ASSERT_TRUE(jpeg) << jpeg.error();
  EXPECT_EQ(jpeg->rgba[3], 255) << "opaque without an alpha channel";
}

TEST(ImageDecoding, BoundsWhatAPageGives) {
  // A 40 x 30 picture fits the side and pixel limits here, so the encoded size alone causes the
  // refusal.
  webview::ImageLimits small{.max_side = 100, .max_pixels = 100 * 100, .max_encoded_bytes = 100};
  const Bytes png = encoded("png", 40, 30, true);
  EXPECT_EQ(outcome(decode_image(png, small)),
            "! image: " + std::to_string(png.size()) + " bytes is more than the 100 allowed");
  EXPECT_EQ(outcome(webview::image_from_rgba(Bytes(8, 0), 1, 2)), "1x2");
  EXPECT_EQ(outcome(webview::image_from_rgba(Bytes(7, 0), 1, 2)), "! image: 7 bytes do not make 1 x 2 RGBA");
  EXPECT_EQ(outcome(webview::image_from_rgba({}, 0, 5)), "! image: 0 x 5 pixels is empty");
  // No bytes are passed, yet the refusal names the size: the limit is checked before the byte
  // count is compared. The height needs 64 bits.
  EXPECT_EQ(outcome(webview::image_from_rgba({}, 1, 1LL << 40)).substr(0, 40),
            "! image: 1 x 1099511627776 pixels is lar");
}

TEST(ImageDecoding, ReadsFilesWithinTheBound) {
  testing::TempDir dir;
  const std::string path = (dir / "p.png").string();
  Bytes png = encoded("png", 5, 6, false);
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // read.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  EXPECT_EQ(outcome(webview::decode_image_file(path)), "5x6");
  EXPECT_TRUE(outcome(webview::decode_image_file((dir / "none.png").string())).starts_with("! image: open "));
  const std::string fifo = (dir / "fifo").string();
  // A plain blocking open of a FIFO for reading waits until a writer appears, and /dev/zero never
  // ends, so both must be refused by file type.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(outcome(webview::decode_image_file(fifo)), "! image: " + fifo + " is not a regular file");
  EXPECT_EQ(outcome(webview::decode_image_file("/dev/zero")), "! image: /dev/zero is not a regular file");
  webview::ImageLimits tiny{.max_encoded_bytes = 10};
  EXPECT_TRUE(outcome(webview::decode_image_file(path, tiny)).ends_with("p.png is larger than the 10 bytes allowed"));
}

TEST(Base64, StrictDecoding) {
  const struct {
    const char* text;
    const char* want;  // hex, or "!"
  } rows[] = {
      {"", ""},       {"TWFu", "4d616e"}, {"TWE=", "4d61"}, {"TQ==", "4d"}, {"TQ=", "!"},
      {"T Q==", "!"}, {"TQ==TQ==", "!"},  {"T=Q=", "!"},    {"@@@@", "!"},
  };
  for (const auto& row : rows) {
    auto got = webview::decode_base64(row.text);
    std::string hex;
    if (got)
      for (auto b : *got) hex += std::string(1, "0123456789abcdef"[b >> 4]) + "0123456789abcdef"[b & 15];
    EXPECT_EQ(got ? hex : "!", row.want) << row.text;
  }
  // Five bytes leave a last group of two, so the round trip also covers padding, along with the
  // extreme values 0 and 255.
  Bytes bytes = {0, 1, 2, 250, 255};
  EXPECT_EQ(*webview::decode_base64(webview::encode_base64(bytes)), bytes);
}

}  // namespace
}  // namespace tembrix::webview
