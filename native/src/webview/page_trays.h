#pragma once
// Tray icons made by pages, on the tray facility: each is a resource of the
// page that made it, known to the page by an identifier of its own. They are
// registered under names of the facility's choosing, so no page can reach or
// replace the program's own icon. UI thread.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "webview/images.h"

namespace tembrix::webview {

class Facilities;
class PageMenu;
class Tray;

struct PageTrayLook {
  std::string tooltip;  // the tray protocol has no tool tip: shown as the title
  std::string title;    // shown instead of the tool tip when given
  std::string label;
  bool visible = true;
};

class PageTray {
 public:
  ~PageTray();
  PageTray(const PageTray&) = delete;
  PageTray& operator=(const PageTray&) = delete;

  const std::string& id() const { return id_; }
  const PageTrayLook& look() const { return look_; }
  std::uint32_t menu_id() const { return menu_id_; }
  const std::string& middle_click_item() const { return middle_click_item_; }

  std::expected<void, std::string> set_icon(const Image& image);
  void set_look(PageTrayLook look);
  // Lends the page's menu (resource `menu_id`) to the icon; nullptr takes it back.
  std::expected<void, std::string> set_menu(std::shared_ptr<PageMenu> menu, std::uint32_t menu_id);
  // The menu item a middle click on the icon activates ("" for none).
  std::expected<void, std::string> set_middle_click_item(const std::string& item);

 private:
  friend class PageTrays;
  PageTray() = default;
  void apply_middle_click();

  std::string id_;
  std::unique_ptr<Tray> tray_;
  PageTrayLook look_;
  std::shared_ptr<PageMenu> menu_;
  std::uint32_t menu_id_ = 0;
  std::string middle_click_item_;
};

class PageTrays {
 public:
  static constexpr std::size_t max_trays = 8;
  static constexpr int max_icon_side = 256;

  explicit PageTrays(Facilities& facilities);

  // `scrolled` runs when the wheel turns over the icon (steps, "up", "down",
  // "left" or "right").
  std::expected<std::shared_ptr<PageTray>, std::string> create(
      const std::string& id, const Image& icon, PageTrayLook look,
      std::function<void(int delta, const std::string& direction)> scrolled);
  std::shared_ptr<PageTray> find(const std::string& id) const;

  // Identifiers pages may use: 1 to 64 of letters, digits and "._-", and not
  // the program's own.
  static std::expected<void, std::string> check_id(const std::string& id);

 private:
  std::map<std::string, std::weak_ptr<PageTray>> trays_;
  std::uint64_t serial_ = 0;
};

}  // namespace tembrix::webview
