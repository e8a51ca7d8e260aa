/*
 * Builds a GTK menu from plain entries and ties its lifetime to a movable PopupMenu. build()
 * checks the identifiers before it makes any widget, so a refused list leaves nothing to free.
 * Each item that is no separator carries its own ItemActivation, which shares the handler and
 * passes on the item's identifier when activated.
 */
#include "webview/popup_menu.h"

#include <gtk/gtk.h>

#include <set>
#include <utility>

#include "base/format.h"

namespace tembrix::webview {
namespace {

struct ItemActivation {
  MenuHandler handler;
  std::string id;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* activation = static_cast<ItemActivation*>(data);
  // Tests the function inside the shared pointer; the pointer itself must not be null.
  if (*activation->handler) (*activation->handler)(activation->id);
}

}  // namespace

std::expected<PopupMenu, std::string> PopupMenu::build(const std::vector<MenuEntry>& entries,
                                                       const std::string& secondary_item, MenuHandler handler) {
  std::set<std::string> seen;
  for (const auto& entry : entries) {
    // Separators all have the empty identifier and would count as duplicates.
    if (entry.is_separator()) continue;
    if (!seen.insert(entry.id).second)
      return std::unexpected(base::format("create tray menu: duplicate item {}", entry.id));
  }
  if (!secondary_item.empty() && !seen.contains(secondary_item))
    return std::unexpected(base::format("create tray menu: no item {}", secondary_item));

  PopupMenu built;
  built.menu_ = gtk_menu_new();
  g_object_ref_sink(built.menu_);
  for (const auto& entry : entries) {
    GtkWidget* item =
        entry.is_separator() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(entry.label.c_str());
    if (!entry.is_separator()) {
      // The closure owns the ItemActivation and deletes it once the handler is disconnected, as
      // when the item is destroyed.
      g_signal_connect_data(
          item, "activate", G_CALLBACK(on_item_activate), new ItemActivation{handler, entry.id},
          [](gpointer data, GClosure*) { delete static_cast<ItemActivation*>(data); }, GConnectFlags(0));
      // Borrowed from the menu, so destroy() clears it together with the menu.
      if (entry.id == secondary_item) built.secondary_target_ = item;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(built.menu_), item);
  }
  // The menu is exported item by item; hidden items would not be offered.
  gtk_widget_show_all(built.menu_);
  return built;
}

PopupMenu::~PopupMenu() { destroy(); }

PopupMenu::PopupMenu(PopupMenu&& other) noexcept
    : menu_(std::exchange(other.menu_, nullptr)), secondary_target_(std::exchange(other.secondary_target_, nullptr)) {}

PopupMenu& PopupMenu::operator=(PopupMenu&& other) noexcept {
  if (this != &other) {
    destroy();
    menu_ = std::exchange(other.menu_, nullptr);
    secondary_target_ = std::exchange(other.secondary_target_, nullptr);
  }
  return *this;
}

void PopupMenu::destroy() {
  if (!menu_) return;
  // Destroying takes the items down even if others still hold the menu; the unref then drops our
  // own reference.
  gtk_widget_destroy(menu_);
  g_object_unref(std::exchange(menu_, nullptr));
  secondary_target_ = nullptr;
}

}  // namespace tembrix::webview
