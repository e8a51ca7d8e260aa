/*
 * Makes and runs the tray icons a page asks for, each a PageTray wrapped around one Tray.
 * PageTrays::create checks the identifier and icon, builds the Tray under a numbered name and
 * hands the caller the owning pointer, keeping just a weak one for lookup. A menu is lent to one
 * icon at a time: set_menu gives the menu a callback into the icon, and the icon takes the menu
 * back before letting go of it. Middle click choices pass through apply_middle_click, which turns
 * the item's identifier into its present widget.
 */
#include "webview/page_trays.h"

#include <glib.h>

#include "base/format.h"
#include "webview/facilities.h"
#include "webview/menus.h"
#include "webview/tray.h"

namespace tembrix::webview {
namespace {

constexpr const char* program_tray = "tembrix-tray";

RgbaImage rgba_of(const Image& image) { return RgbaImage{image.rgba, image.width, image.height}; }

// Each side is bounded alone: 256 x 256 passes, 257 x 1 is refused.
std::expected<void, std::string> check_icon(const Image& image) {
  if (image.width > PageTrays::max_icon_side || image.height > PageTrays::max_icon_side)
    return std::unexpected(base::format("tray: the icon is {} x {}, larger than {} x {}", image.width, image.height,
                                        PageTrays::max_icon_side, PageTrays::max_icon_side));
  return {};
}

std::string direction_name(int direction) {
  switch (direction) {
    case GDK_SCROLL_UP: return "up";
    case GDK_SCROLL_DOWN: return "down";
    case GDK_SCROLL_LEFT: return "left";
    case GDK_SCROLL_RIGHT: return "right";
    default: return "smooth";
  }
}

}  // namespace

PageTray::~PageTray() {
  // Other owners may keep the menu alive after this icon, and the callback it was given captures
  // this; lending it to no icon passes an empty callback instead.
  if (menu_) menu_->lend_to_tray("", {});
  // The icon goes first: it still shows the menu.
  tray_.reset();
}

std::expected<void, std::string> PageTray::set_icon(const Image& image) {
  if (auto checked = check_icon(image); !checked) return checked;
  return tray_->set_image(rgba_of(image));
}

void PageTray::set_look(PageTrayLook look) {
  look_ = std::move(look);
  tray_->set_tooltip(look_.title.empty() ? look_.tooltip : look_.title);
  tray_->set_label(look_.label);
  tray_->set_visible(look_.visible);
}

std::expected<void, std::string> PageTray::set_menu(std::shared_ptr<PageMenu> menu, std::uint32_t menu_id) {
  // Lending the same menu to this icon again is allowed; a menu lent elsewhere is refused before
  // anything changes.
  if (menu && menu != menu_ && !menu->tray().empty())
    return std::unexpected(base::format("tray: the menu is lent to tray icon {} already", menu->tray()));
  if (menu_ && menu_ != menu) menu_->lend_to_tray("", {});
  menu_ = std::move(menu);
  menu_id_ = menu_ ? menu_id : 0;
  if (menu_) {
    tray_->set_menu(menu_->widget(), nullptr);
    menu_->lend_to_tray(id_, [this] { apply_middle_click(); });
  } else {
    tray_->set_menu(nullptr, nullptr);
  }
  // Needed apart from apply_middle_click(), which returns early without a menu and would leave the
  // old item's identifier in place.
  if (!middle_click_item_.empty() && (!menu_ || !menu_->item_widget(middle_click_item_))) middle_click_item_.clear();
  apply_middle_click();
  return {};
}

std::expected<void, std::string> PageTray::set_middle_click_item(const std::string& item) {
  if (!item.empty() && (!menu_ || !menu_->model().find(item)))
    return std::unexpected(base::format("tray: the icon's menu has no item {}", item));
  middle_click_item_ = item;
  apply_middle_click();
  return {};
}

void PageTray::apply_middle_click() {
  if (!menu_) return;
  // Built anew, the menu has new widgets; the icon must point at the new one,
  // or at none when the item went.
  GtkWidget* menu = menu_->widget();
  GtkWidget* target = middle_click_item_.empty() ? nullptr : menu_->item_widget(middle_click_item_);
  // Forgetting the item here means a later rebuild that brings the identifier back does not
  // restore the middle click.
  if (!target) middle_click_item_.clear();
  tray_->set_menu(menu, target);
}

PageTrays::PageTrays(Facilities&) {}

std::expected<void, std::string> PageTrays::check_id(const std::string& id) {
  if (id == program_tray) return std::unexpected(base::format("tray: the identifier {} belongs to the program", id));
  // g_ascii_isalnum ignores the locale and the length is counted in bytes, so a letter such as é
  // is refused.
  const bool plain = !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
    return g_ascii_isalnum(c) || c == '.' || c == '_' || c == '-';
  });
  if (!plain)
    return std::unexpected(base::format("tray: the identifier \"{}\" is not 1 to 64 letters, digits and ._-", id));
  return {};
}

std::shared_ptr<PageTray> PageTrays::find(const std::string& id) const {
  auto found = trays_.find(id);
  return found == trays_.end() ? nullptr : found->second.lock();
}

std::expected<std::shared_ptr<PageTray>, std::string> PageTrays::create(
    const std::string& id, const Image& icon, PageTrayLook look,
    std::function<void(int delta, const std::string& direction)> scrolled) {
  if (auto checked = check_id(id); !checked) return std::unexpected(checked.error());
  if (auto checked = check_icon(icon); !checked) return std::unexpected(checked.error());
  // Closed icons leave expired entries; dropping them first frees their identifiers and their
  // places under max_trays.
  std::erase_if(trays_, [](const auto& entry) { return entry.second.expired(); });
  if (trays_.contains(id)) return std::unexpected(base::format("tray: the page has a tray icon {} already", id));
  if (trays_.size() >= max_trays)
    return std::unexpected(base::format("tray: the page has {} tray icons already; remove some first", max_trays));

  TrayOptions options;
  // The number goes up at each attempt, so an identifier the page uses again still gets a fresh
  // name here.
  options.id = base::format("page-tray-{}", ++serial_);
  options.image = rgba_of(icon);
  options.tooltip = look.title.empty() ? look.tooltip : look.title;
  options.label = look.label;
  options.on_scroll = [scrolled](int delta, int direction) {
    if (scrolled) scrolled(delta, direction_name(direction));
  };
  // Until the page lends one, the icon has an empty menu of its own.
  auto made = Tray::create(std::move(options));
  if (!made) return std::unexpected(made.error());

  std::shared_ptr<PageTray> tray(new PageTray);
  tray->id_ = id;
  // Must precede set_look(), which calls through tray_.
  tray->tray_ = std::move(*made);
  tray->set_look(std::move(look));
  trays_[id] = tray;
  return tray;
}

}  // namespace tembrix::webview
