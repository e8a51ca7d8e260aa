#pragma once
// A page's menu on screen: GtkMenu widgets built from its model, popped up
// at the pointer (or a point) inside the window, or lent to a tray icon.
// Activations go to the callback, with the item and, for check items, their
// new state. UI thread.

#include <gtk/gtk.h>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "webview/menu_model.h"

namespace tembrix::webview {

class PageMenu {
 public:
  using Activated = std::function<void(const std::string& item, std::optional<bool> checked)>;

  PageMenu(MenuModel model, Activated activated);
  ~PageMenu();
  PageMenu(const PageMenu&) = delete;
  PageMenu& operator=(const PageMenu&) = delete;

  const MenuModel& model() const { return model_; }
  // Changes the model and then the widgets; the model's refusal leaves both.
  std::expected<void, std::string> change(const std::function<std::expected<void, std::string>(MenuModel&)>& edit);

  // The menu's widget (ours; borrowed by popups and tray icons).
  GtkWidget* widget();
  // Pops the menu up inside `window`: at `point` (window coordinates) or, by
  // default, at the pointer.
  std::expected<void, std::string> popup(GtkWindow* window, std::optional<std::pair<int, int>> point);
  void popdown();
  // The widget of an item, for a tray icon's middle click.
  GtkWidget* item_widget(const std::string& id) const;

  // The tray icon the menu is lent to ("" for none), and what it needs done
  // each time the widgets are built anew.
  const std::string& tray() const { return tray_; }
  void lend_to_tray(std::string tray, std::function<void()> rebuilt);

 private:
  struct Activation;
  void rebuild();
  void fill(GtkWidget* menu, const std::vector<MenuItem>& items);
  static void on_activate(GtkMenuItem* item, Activation* activation);

  MenuModel model_;
  Activated activated_;
  GtkWidget* menu_ = nullptr;  // one reference of ours, built on first use
  std::map<std::string, GtkWidget*> widgets_;
  std::string tray_;
  std::function<void()> rebuilt_;
};

}  // namespace tembrix::webview
