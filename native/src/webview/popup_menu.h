#pragma once
// The GTK menu behind a tray icon, built from plain entries. UI thread only.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace tembrix::webview {

// One line of a tray menu: an item with an identifier and a label, or a
// separator (empty identifier).
struct MenuEntry {
  std::string id;
  std::string label;

  static MenuEntry item(std::string id, std::string label) { return {std::move(id), std::move(label)}; }
  static MenuEntry separator() { return {}; }
  bool is_separator() const { return id.empty(); }
};

// Runs with the identifier of the activated item.
using MenuHandler = std::shared_ptr<std::function<void(const std::string& item_id)>>;

// Owns the menu; its items call the handler.
class PopupMenu {
 public:
  // Fails on a duplicate item identifier, or a `secondary_item` (empty for
  // none) that is no item of the menu.
  static std::expected<PopupMenu, std::string> build(const std::vector<MenuEntry>& entries,
                                                     const std::string& secondary_item, MenuHandler handler);
  PopupMenu() = default;
  ~PopupMenu();
  PopupMenu(PopupMenu&& other) noexcept;
  PopupMenu& operator=(PopupMenu&& other) noexcept;
  PopupMenu(const PopupMenu&) = delete;
  PopupMenu& operator=(const PopupMenu&) = delete;

  GtkWidget* menu() const { return menu_; }
  // The item a middle click on the icon activates, or none.
  GtkWidget* secondary_target() const { return secondary_target_; }

 private:
  void destroy();
  GtkWidget* menu_ = nullptr;  // one reference of ours
  GtkWidget* secondary_target_ = nullptr;
};

}  // namespace tembrix::webview
