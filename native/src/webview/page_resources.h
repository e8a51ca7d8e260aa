#pragma once
// What pages create and may close: images, menus and tray icons. Each one
// belongs to the document that created it, answers to a number the page holds
// (its resource id), and is released when that document goes away. UI thread.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>

namespace tembrix::webview {

class Facilities;

enum class ResourceKind { image, menu, tray };

const char* resource_kind_name(ResourceKind kind);

class PageResources {
 public:
  // Each kind has a bound of its own; the table holds at most this many in all.
  static constexpr std::size_t max_resources = 1024;

  PageResources() = default;
  // Releases everything each time the window's page goes away.
  explicit PageResources(Facilities& facilities);

  // Keeps `object` for `owner` (a page identity) and returns its id.
  std::expected<std::uint32_t, std::string> add(ResourceKind kind, const std::string& owner,
                                                std::shared_ptr<void> object);

  template <class T>
  std::expected<std::shared_ptr<T>, std::string> get(std::uint32_t id, ResourceKind kind) const {
    auto entry = find(id, kind);
    if (!entry) return std::unexpected(entry.error());
    return std::static_pointer_cast<T>((*entry)->object);
  }
  // The page identity that created the resource, or "" when there is none.
  std::string owner(std::uint32_t id) const;

  // Drops the table's hold on a resource; "no resource {}" when there is none.
  std::expected<void, std::string> close(std::uint32_t id);
  std::size_t count(ResourceKind kind) const;
  std::size_t size() const { return entries_.size(); }
  void release_all();

 private:
  struct Entry {
    ResourceKind kind;
    std::string owner;
    std::shared_ptr<void> object;
  };
  std::expected<const Entry*, std::string> find(std::uint32_t id, ResourceKind kind) const;

  std::map<std::uint32_t, Entry> entries_;
  std::uint32_t next_id_ = 1;
};

}  // namespace tembrix::webview
