#pragma once
// The images pages hold, as resources of the page that made them, within a
// bound on their number and on the pixel memory they take together. UI thread.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "webview/images.h"

namespace tembrix::webview {

class Facilities;

class PageImages {
 public:
  static constexpr std::size_t max_images = 256;
  static constexpr std::size_t max_total_bytes = 256u << 20;

  explicit PageImages(Facilities& facilities);

  // Keeps the image for `owner`; its resource id.
  std::expected<std::uint32_t, std::string> add(const std::string& owner, Image image);
  std::expected<std::shared_ptr<const Image>, std::string> get(std::uint32_t id) const;

 private:
  std::size_t bytes_held();

  Facilities& facilities_;
  std::vector<std::weak_ptr<const Image>> held_;  // expire as the resource table lets go
};

}  // namespace tembrix::webview
