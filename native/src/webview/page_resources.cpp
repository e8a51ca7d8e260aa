/*
 * Gives the objects a page holds numeric ids and keeps a reference to each until it is closed or
 * the page goes. Lookups go by id and kind together. Both ways of removal take objects out of the
 * table before letting go of them, because a destructor may call back into it.
 */
#include "webview/page_resources.h"

#include "base/format.h"
#include "webview/facilities.h"

namespace tembrix::webview {

const char* resource_kind_name(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::image: return "image";
    case ResourceKind::menu: return "menu";
    case ResourceKind::tray: return "tray icon";
  }
  return "resource";
}

PageResources::PageResources(Facilities& facilities) {
  // The callback holds a bare pointer, so this object must still exist whenever the callback runs.
  facilities.on_page_gone([this] { release_all(); });
}

std::expected<std::uint32_t, std::string> PageResources::add(ResourceKind kind, const std::string& owner,
                                                             std::shared_ptr<void> object) {
  // One limit for all kinds together.
  if (entries_.size() >= max_resources)
    return std::unexpected(base::format("resources: the page holds {} resources already", max_resources));
  // Ids are never reused, so a page holding a stale one cannot reach a new
  // resource through it. Zero stays unused.
  if (next_id_ == 0) ++next_id_;
  const std::uint32_t id = next_id_++;
  entries_.emplace(id, Entry{kind, owner, std::move(object)});
  return id;
}

// An id of another kind is refused like an unknown one: asking for a menu with the id of an image
// gives "no menu with id 3". The pointer leads into the table and is good only while the entry
// stays there.
std::expected<const PageResources::Entry*, std::string> PageResources::find(std::uint32_t id, ResourceKind kind) const {
  auto found = entries_.find(id);
  if (found == entries_.end() || found->second.kind != kind)
    return std::unexpected(base::format("no {} with id {}", resource_kind_name(kind), id));
  return &found->second;
}

// An unknown id gives an empty string, not an error.
std::string PageResources::owner(std::uint32_t id) const {
  auto found = entries_.find(id);
  return found == entries_.end() ? std::string() : found->second.owner;
}

std::expected<void, std::string> PageResources::close(std::uint32_t id) {
  auto found = entries_.find(id);
  if (found == entries_.end()) return std::unexpected(base::format("no resource {}", id));
  // Out of the table before its destructor runs, which may call back here.
  auto object = std::move(found->second.object);
  entries_.erase(found);
  object.reset();
  return {};
}

std::size_t PageResources::count(ResourceKind kind) const {
  std::size_t n = 0;
  for (const auto& [id, entry] : entries_) n += entry.kind == kind;
  return n;
}

void PageResources::release_all() {
  // A moved-from container need not be empty, hence the clear before the objects go. A destructor
  // that calls close() then finds no entry and gets an error. next_id_ is not reset, so numbering
  // goes on from where it was.
  auto gone = std::move(entries_);
  entries_.clear();
  gone.clear();
}

}  // namespace tembrix::webview
