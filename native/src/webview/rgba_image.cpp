/*
 * Checks that a pixel span has the size its dimensions claim, then lends it to a GdkPixbuf that
 * encodes it as a PNG at the given path; either failure comes back as text.
 */
#include "webview/rgba_image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "base/format.h"
#include "base/handle.h"

namespace tembrix::webview {

std::expected<void, std::string> write_png(const RgbaImage& image, const std::string& path) {
  // The sign check comes first because a negative int would convert to a huge size_t; after it,
  // 22x22 needs exactly 1936 bytes.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
    return std::unexpected(
        base::format("tray image: {} bytes do not make {}x{} RGBA", image.pixels.size(), image.width, image.height));
  // The pixbuf only borrows the pixels for the moment of saving.
  auto pixbuf = base::gobject_ptr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
      image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height, image.width * 4, nullptr, nullptr));
  base::error_ptr error;
  if (!gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", error.out(), nullptr))
    return std::unexpected(base::format("write tray image {}: {}", path, error ? error->message : "unknown error"));
  return {};
}

}  // namespace tembrix::webview
