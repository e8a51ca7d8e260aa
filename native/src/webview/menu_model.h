#pragma once
// A page's menu as data: items, check items, separators and submenus, each
// (but separators) named by an identifier unique in the whole menu, within a
// bound on the number of items and on the depth. Pure; the widgets are built
// from it (menus.h).

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace tembrix::webview {

enum class MenuItemKind { normal, check, separator, submenu };

struct MenuItem {
  std::string id;  // "" only for separators
  MenuItemKind kind = MenuItemKind::normal;
  std::string text;
  bool enabled = true;
  bool checked = false;         // check items
  std::string accelerator;      // shown beside the text, as "Ctrl+Shift+S"; "" for none
  std::vector<MenuItem> items;  // submenus
};

class MenuModel {
 public:
  static constexpr std::size_t max_items = 1000;  // in all, submenus' items included
  static constexpr int max_depth = 8;

  static std::expected<MenuModel, std::string> build(std::vector<MenuItem> items);

  const std::vector<MenuItem>& items() const { return items_; }
  std::size_t size() const;
  const MenuItem* find(const std::string& id) const;

  // `parent` names a submenu, "" the menu itself. `position` counts from 0;
  // past the end (or nullopt) appends.
  std::expected<void, std::string> insert(const std::string& parent, std::optional<std::size_t> position,
                                          std::vector<MenuItem> items);
  std::expected<void, std::string> remove(const std::string& id);
  std::expected<void, std::string> remove_at(const std::string& parent, std::size_t position);
  // The items of a submenu ("" for the top).
  std::expected<const std::vector<MenuItem>*, std::string> children(const std::string& parent) const;

  std::expected<void, std::string> set_text(const std::string& id, std::string text);
  std::expected<void, std::string> set_enabled(const std::string& id, bool enabled);
  std::expected<void, std::string> set_checked(const std::string& id, bool checked);
  std::expected<void, std::string> set_accelerator(const std::string& id, std::string accelerator);

 private:
  MenuItem* find_mutable(const std::string& id);
  std::expected<std::vector<MenuItem>*, std::string> children_mutable(const std::string& parent);
  std::expected<void, std::string> check_addition(const std::vector<MenuItem>& items, int depth) const;

  std::vector<MenuItem> items_;
};

// "Ctrl+Shift+S" in GTK's accelerator syntax ("<Control><Shift>s"), or why not.
std::expected<std::string, std::string> gtk_accelerator_of(const std::string& accelerator);

}  // namespace tembrix::webview
