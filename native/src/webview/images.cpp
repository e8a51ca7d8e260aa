/*
 * Turns PNG or JPEG data, raw pixels and image files into tightly packed 8-bit RGBA, and converts
 * base64 both ways. Files are read up to a bound and passed to decode_image, which checks the
 * signature, lets a GdkPixbuf loader decode and then checks the result before copying it. Size
 * limits are applied as soon as the header is known and again to the decoded picture. Failures
 * come back as text, not exceptions.
 */
#include "webview/images.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/format.h"
#include "base/handle.h"
#include "base/text.h"

namespace tembrix::webview {
namespace {

constexpr std::uint8_t png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::uint8_t jpeg_signature[] = {0xff, 0xd8, 0xff};

// Goes by the leading bytes alone, and data shorter than a signature does not match it. The name
// returned selects the GdkPixbuf loader and later the completeness check.
const char* loader_type(std::span<const std::uint8_t> bytes) {
  auto starts = [&](std::span<const std::uint8_t> signature) {
    return bytes.size() >= signature.size() && std::memcmp(bytes.data(), signature.data(), signature.size()) == 0;
  };
  if (starts(png_signature)) return "png";
  if (starts(jpeg_signature)) return "jpeg";
  return nullptr;
}

// An empty string means the size is accepted. The sides are tested before the product, so only
// sides within max_side are multiplied. If max_side were 4096 and max_pixels 1000000, 2000 x 600
// would pass on its sides and fail on its 1200000 pixels.
std::string size_refusal(std::int64_t width, std::int64_t height, const ImageLimits& limits) {
  if (width <= 0 || height <= 0) return base::format("image: {} x {} pixels is empty", width, height);
  if (width > limits.max_side || height > limits.max_side || width * height > limits.max_pixels)
    return base::format("image: {} x {} pixels is larger than allowed ({} a side, {} in all)", width, height,
                        limits.max_side, limits.max_pixels);
  return "";
}

// Lives on decode_image's stack and is reached through the signal's data pointer, so it has to
// outlast the loader's write and close.
struct SizeCheck {
  const ImageLimits* limits;
  std::string refusal;
};

void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* check = static_cast<SizeCheck*>(data);
  check->refusal = size_refusal(width, height, *check->limits);
  // A size of nothing tells the decoder to stop before it allocates.
  if (!check->refusal.empty()) gdk_pixbuf_loader_set_size(loader, 0, 0);
}

Image to_rgba(GdkPixbuf* decoded) {
  // A picture that already has alpha is shared by taking a reference. Otherwise
  // gdk_pixbuf_add_alpha returns a new opaque copy that is ours to adopt.
  base::gobject_ptr<GdkPixbuf> pixbuf = base::gobject_ptr<GdkPixbuf>::ref(decoded);
  if (!gdk_pixbuf_get_has_alpha(decoded))
    pixbuf = base::gobject_ptr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
  Image image;
  image.width = gdk_pixbuf_get_width(pixbuf.get());
  image.height = gdk_pixbuf_get_height(pixbuf.get());
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  // Image rows have no padding, whereas the pixbuf's stride may be longer: 3 pixels make 12 bytes
  // here whatever the stride. Only these bytes are copied, because the pixbuf's last row need not
  // fill its stride.
  const std::size_t row = static_cast<std::size_t>(image.width) * 4;
  image.rgba.resize(row * static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y)
    std::memcpy(image.rgba.data() + row * static_cast<std::size_t>(y), pixels + static_cast<std::ptrdiff_t>(stride) * y,
                row);
  return image;
}

// Walks the markers from the start: whole when the end-of-image marker is
// reached outside every segment, so the end marker of a thumbnail carried in
// a segment (as cameras do) is no end of the picture.
bool jpeg_complete(std::span<const std::uint8_t> bytes) {
  std::size_t at = 2;  // after the start-of-image marker
  while (at + 2 <= bytes.size()) {
    const std::uint8_t marker = bytes[at + 1];
    // For FF FF D9 the first FF is stepped over as fill, and the next round sees FF D9 and ends.
    if (bytes[at] != 0xff || marker == 0xff) {
      ++at;  // scan data, or a fill byte before a marker
    } else if (marker == 0xd9) {
      return true;
    } else if (marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {
      at += 2;  // a stuffed byte of scan data, or a marker without a length
    } else {
      if (at + 4 > bytes.size()) return false;
      // The length is big-endian and counts its own two bytes, hence the minimum of 2. In FF D8 FF
      // E0 00 10 the walk stands at 2, reads 16 and moves on to 20. A length reaching past the
      // data ends the loop, and the file counts as incomplete.
      const std::size_t length = std::size_t{bytes[at + 2]} << 8 | std::size_t{bytes[at + 3]};
      if (length < 2) return false;
      at += 2 + length;
    }
  }
  return false;
}

// The progressive decoders hand out what they have of a cut-off file without
// complaint; a whole file reaches its end chunk (PNG) or marker (JPEG).
bool looks_complete(std::span<const std::uint8_t> bytes, std::string_view type) {
  if (type == "png") {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return text.find("IEND") != std::string_view::npos;
  }
  return jpeg_complete(bytes);
}

// Gives -1 for anything outside the standard alphabet, "=" included, so the caller handles padding
// before asking.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> encoded, const ImageLimits& limits) {
  if (encoded.empty()) return std::unexpected("image: no bytes");
  if (encoded.size() > limits.max_encoded_bytes)
    return std::unexpected(
        base::format("image: {} bytes is more than the {} allowed", encoded.size(), limits.max_encoded_bytes));
  const char* type = loader_type(encoded);
  if (!type) return std::unexpected("image: not a PNG or JPEG image");

  base::error_ptr error;
  auto loader = base::gobject_ptr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type(type, error.out()));
  if (!loader)
    return std::unexpected(base::format("image: no {} decoder: {}", type, error ? error->message : "unknown"));
  SizeCheck check{&limits, {}};
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &check);
  const bool written = gdk_pixbuf_loader_write(loader.get(), encoded.data(), encoded.size(), error.out());
  base::error_ptr close_error;
  // Closing tells a truncated file from a whole one; it runs even after a
  // failed write, which the loader requires.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), close_error.out());
  // Reported ahead of the loader's errors, because the zero size set in on_size_prepared can
  // itself make decoding fail with a less telling message.
  if (!check.refusal.empty()) return std::unexpected(check.refusal);
  if (!written)
    return std::unexpected(base::format("image: cannot decode: {}", error ? error->message : "unknown error"));
  if (!closed)
    return std::unexpected(
        base::format("image: cannot decode: {}", close_error ? close_error->message : "unknown error"));
  // Borrowed from the loader, so it is valid only while the loader lives; to_rgba copies the
  // pixels out before that ends.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!looks_complete(encoded, type)) return std::unexpected("image: cannot decode: the file is cut off");
  if (!pixbuf) return std::unexpected("image: cannot decode: no picture in the file");
  if (auto refusal = size_refusal(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), limits);
      !refusal.empty())
    return std::unexpected(refusal);
  // to_rgba copies four bytes a pixel and relies on this format.
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB)
    return std::unexpected("image: cannot decode: not 8-bit RGB");
  return to_rgba(pixbuf);
}

std::expected<Image, std::string> image_from_rgba(std::vector<std::uint8_t> rgba, std::int64_t width,
                                                  std::int64_t height, const ImageLimits& limits) {
  if (auto refusal = size_refusal(width, height, limits); !refusal.empty()) return std::unexpected(refusal);
  // Both sides are known to be positive and within limits here. A 2 x 3 image needs exactly 24
  // bytes.
  if (static_cast<std::int64_t>(rgba.size()) != width * height * 4)
    return std::unexpected(base::format("image: {} bytes do not make {} x {} RGBA", rgba.size(), width, height));
  return Image{static_cast<int>(width), static_cast<int>(height), std::move(rgba)};
}

std::expected<Image, std::string> decode_image_file(const std::string& path, const ImageLimits& limits) {
  // Without waiting: a FIFO or a device would hold the reading thread forever.
  base::unique_fd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::unexpected(base::format("image: open {}: {}", path, base::system_error_text(errno)));
  struct stat status {};
  // The open descriptor is examined, not the path, so the file checked is the file read even if
  // the path is replaced meanwhile.
  if (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
    return std::unexpected(base::format("image: {} is not a regular file", path));
  std::unique_ptr<FILE, int (*)(FILE*)> file(fdopen(fd.get(), "rb"), std::fclose);
  if (!file) return std::unexpected(base::format("image: open {}: {}", path, base::system_error_text(errno)));
  // Done only once fdopen has succeeded: before that the descriptor still needs its owner, and
  // after it two owners would close it twice.
  fd.release();  // the stream closes it now
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[64 * 1024];
  // One byte past the bound tells a file that is too large.
  while (bytes.size() <= limits.max_encoded_bytes) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
    bytes.insert(bytes.end(), chunk, chunk + n);
    // A short read means the end or an error, which ferror tells apart below. With a limit of
    // 100000 bytes, two full chunks make 131072 and the loop stops there, so the excess read stays
    // under one chunk.
    if (n < sizeof chunk) break;
  }
  if (std::ferror(file.get()))
    return std::unexpected(base::format("image: read {}: {}", path, base::system_error_text(errno)));
  if (bytes.size() > limits.max_encoded_bytes)
    return std::unexpected(
        base::format("image: {} is larger than the {} bytes allowed", path, limits.max_encoded_bytes));
  return decode_image(bytes, limits);
}

// Strict decoding: whitespace and the URL-safe alphabet are refused, and the error gives the
// offending character's index. Empty text decodes to no bytes.
std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::unexpected("not base64: the length is not a multiple of 4");
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int padding = 0;
    for (int j = 0; j < 4; ++j) {
      const char c = text[i + j];
      const bool last_group = i + 4 == text.size();
      // Padding is accepted only at the end of the last group, as the fourth character or as the
      // third and fourth together.
      if (c == '=' && last_group && j >= 2 && (j == 3 || text[i + 3] == '=')) {
        v[j] = 0;
        ++padding;
        continue;
      }
      v[j] = base64_value(c);
      if (v[j] < 0 || padding) return std::unexpected(base::format("not base64: character {} is not allowed", i + j));
    }
    // Four 6-bit values make 24 bits. "TWFu" gives 19, 22, 5 and 46, which join to 0x4D616E, the
    // bytes of "Man". "TQ==" gives 0x4D0000 with two paddings, so only the "M" is kept.
    const std::uint32_t group = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(group));
  }
  return out;
}

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  base::gchar_ptr text(g_base64_encode(bytes.data(), bytes.size()));
  // The null test keeps the string from being built from a null pointer.
  return text ? text.get() : "";
}

}  // namespace tembrix::webview
