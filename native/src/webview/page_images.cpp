/*
 * Puts images into the page's resource table and limits how many there are and how many bytes
 * their pixels take. The table holds the strong reference and held_ only weak ones, so closing a
 * resource makes room without a call to this class, once no one else still holds the image.
 */
#include "webview/page_images.h"

#include <algorithm>

#include "base/format.h"
#include "webview/facilities.h"
#include "webview/page_resources.h"

namespace tembrix::webview {

PageImages::PageImages(Facilities& facilities) : facilities_(facilities) {}

// Expired entries go first, so held_.size() is the number of living images afterwards. add()
// relies on that and calls this before it looks at the size.
std::size_t PageImages::bytes_held() {
  std::erase_if(held_, [](const auto& image) { return image.expired(); });
  std::size_t total = 0;
  for (const auto& weak : held_)
    if (auto image = weak.lock()) total += image->rgba.size();
  return total;
}

std::expected<std::uint32_t, std::string> PageImages::add(const std::string& owner, Image image) {
  const std::size_t held = bytes_held();
  if (held_.size() >= max_images)
    return std::unexpected(base::format("image: the page holds {} images already; close some first", max_images));
  // The bound itself is allowed: with 250 MiB held, an image of 6 MiB still fits.
  if (held + image.rgba.size() > max_total_bytes)
    return std::unexpected(
        base::format("image: the page's images would take more than {} bytes; close some first", max_total_bytes));
  auto shared = std::make_shared<const Image>(std::move(image));
  // The table stores a shared_ptr to plain void, which a pointer to const does not convert to.
  // get() hands the image out as const again.
  auto id = facilities_.get<PageResources>().add(ResourceKind::image, owner, std::const_pointer_cast<Image>(shared));
  if (!id) return std::unexpected(id.error());
  // Recorded only once the table has accepted the image; after a refusal the image is freed on
  // return.
  held_.push_back(shared);
  return *id;
}

std::expected<std::shared_ptr<const Image>, std::string> PageImages::get(std::uint32_t id) const {
  auto image = facilities_.get<PageResources>().get<Image>(id, ResourceKind::image);
  if (!image) return std::unexpected(image.error());
  return std::shared_ptr<const Image>(*image);
}

}  // namespace tembrix::webview
