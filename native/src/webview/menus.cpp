/*
 * Builds GTK widgets from a menu model and keeps the two in step. widget() makes the menu when
 * first asked; after that a successful change() replaces the model and has rebuild() destroy the
 * items and fill() make them anew, so single widgets are not patched. A click goes through
 * on_activate, which stores a check item's new state in the model before it calls the callback.
 * Pointers from item_widget() therefore last only until the next rebuild.
 */
#include "webview/menus.h"

#include "base/format.h"

namespace tembrix::webview {

// What the handler of one item needs. Each connection allocates its own, and the closure's destroy
// notify deletes it. The id is a copy because change() replaces the model's items; the menu
// pointer is a plain one, so the PageMenu has to outlive the connection.
struct PageMenu::Activation {
  PageMenu* menu;
  std::string id;
  bool check;
};

PageMenu::PageMenu(MenuModel model, Activated activated) : model_(std::move(model)), activated_(std::move(activated)) {}

PageMenu::~PageMenu() {
  if (!menu_) return;
  // The menu leaves the screen and its window before it is destroyed. Our own reference goes last,
  // as it keeps menu_ valid through the calls before it.
  gtk_menu_popdown(GTK_MENU(menu_));
  if (gtk_menu_get_attach_widget(GTK_MENU(menu_))) gtk_menu_detach(GTK_MENU(menu_));
  gtk_widget_destroy(menu_);
  g_object_unref(menu_);
}

GtkWidget* PageMenu::widget() {
  if (!menu_) {
    menu_ = gtk_menu_new();
    // A new menu's reference is floating. Sinking it makes it ours, so detaching the menu from a
    // window does not free it.
    g_object_ref_sink(menu_);
    rebuild();
  }
  return menu_;
}

// Null for an unknown id, and for each id while the widgets have not been built yet.
GtkWidget* PageMenu::item_widget(const std::string& id) const {
  auto found = widgets_.find(id);
  return found == widgets_.end() ? nullptr : found->second;
}

std::expected<void, std::string> PageMenu::change(
    const std::function<std::expected<void, std::string>(MenuModel&)>& edit) {
  // The edit works on a copy, so one that fails halfway, say on the second of two insertions,
  // leaves model_ and the widgets as they were.
  MenuModel edited = model_;
  if (auto done = edit(edited); !done) return done;
  model_ = std::move(edited);
  if (menu_) rebuild();
  return {};
}

void PageMenu::rebuild() {
  // Goes first, since the pointers in it are about to dangle.
  widgets_.clear();
  GList* old = gtk_container_get_children(GTK_CONTAINER(menu_));
  // The list is a copy of the container's, so destroying children does not disturb the walk.
  // g_list_free then frees the list alone.
  for (GList* child = old; child; child = child->next) gtk_widget_destroy(GTK_WIDGET(child->data));
  g_list_free(old);
  fill(menu_, model_.items());
  // Tray hosts are offered only what is shown.
  gtk_widget_show_all(menu_);
  // Runs last, so the borrower finds the new items complete and shown.
  if (rebuilt_) rebuilt_();
}

void PageMenu::lend_to_tray(std::string tray, std::function<void()> rebuilt) {
  tray_ = std::move(tray);
  rebuilt_ = std::move(rebuilt);
}

// Calls itself for submenus. Items of each level land in the one widgets_ map, which works because
// ids are unique in the whole menu.
void PageMenu::fill(GtkWidget* menu, const std::vector<MenuItem>& items) {
  for (const auto& item : items) {
    GtkWidget* widget = nullptr;
    switch (item.kind) {
      case MenuItemKind::separator: widget = gtk_separator_menu_item_new(); break;
      case MenuItemKind::check:
        widget = gtk_check_menu_item_new_with_label(item.text.c_str());
        // Set before the handler is connected, so it is no activation.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
        break;
      case MenuItemKind::normal:
      case MenuItemKind::submenu: widget = gtk_menu_item_new_with_label(item.text.c_str()); break;
    }
    if (item.kind != MenuItemKind::separator) {
      gtk_widget_set_sensitive(widget, item.enabled);
      if (!item.accelerator.empty()) {
        guint key = 0;
        GdkModifierType modifiers{};
        // A text that cannot be translated becomes "", which parses to key 0. The result only sets
        // what the label shows; no key is bound here.
        gtk_accelerator_parse(gtk_accelerator_of(item.accelerator).value_or("").c_str(), &key, &modifiers);
        if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget)); label && GTK_IS_ACCEL_LABEL(label))
          gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
      }
      widgets_[item.id] = widget;
    }
    if (item.kind == MenuItemKind::submenu) {
      GtkWidget* submenu = gtk_menu_new();
      fill(submenu, item.items);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
    } else if (item.kind != MenuItemKind::separator) {
      // Submenu items get no handler, so opening a submenu is not reported as an activation.
      g_signal_connect_data(
          widget, "activate", G_CALLBACK(on_activate), new Activation{this, item.id, item.kind == MenuItemKind::check},
          [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); }, GConnectFlags(0));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
}

// GTK flips a check item before connected handlers run, so the state read here is the new one. It
// goes straight into the model and not through change(), whose rebuild would destroy the widget
// that is still emitting the signal.
void PageMenu::on_activate(GtkMenuItem* item, Activation* activation) {
  PageMenu* self = activation->menu;
  std::optional<bool> checked;
  if (activation->check) {
    checked = static_cast<bool>(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)));
    (void)self->model_.set_checked(activation->id, *checked);
  }
  if (self->activated_) self->activated_(activation->id, checked);
}

std::expected<void, std::string> PageMenu::popup(GtkWindow* window, std::optional<std::pair<int, int>> point) {
  GdkWindow* surface = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  // A null window gives a null surface, and the test stops there before asking about visibility. A
  // window not yet realized has no surface either.
  if (!surface || !gtk_widget_get_visible(GTK_WIDGET(window))) return std::unexpected("menu: the window is not shown");
  if (model_.items().empty()) return std::unexpected("menu: the menu has no items");
  GtkWidget* menu = widget();
  // A menu can be attached to one widget at a time, so a former window is let go first. Popping up
  // again in the same window skips both steps.
  if (gtk_menu_get_attach_widget(GTK_MENU(menu)) != GTK_WIDGET(window)) {
    if (gtk_menu_get_attach_widget(GTK_MENU(menu))) gtk_menu_detach(GTK_MENU(menu));
    gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(window), nullptr);
  }
  // The menu's top left corner goes to the corner of this one-pixel rectangle. With neither a
  // point nor a pointer device it stays at 0, 0 of the window.
  GdkRectangle at{0, 0, 1, 1};
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(surface));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (point) {
    at.x = point->first;
    at.y = point->second;
  } else if (pointer) {
    gdk_window_get_device_position(surface, pointer, &at.x, &at.y, nullptr);
  }
  // The page's click reached us through the bridge, so GTK has no event of
  // its own to take the pointer with; this stands for it.
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  // Freeing the event releases its window, so the event needs a reference of its own.
  trigger->button.window = GDK_WINDOW(g_object_ref(surface));
  trigger->button.time = GDK_CURRENT_TIME;
  trigger->button.button = GDK_BUTTON_SECONDARY;
  if (pointer) gdk_event_set_device(trigger, pointer);
  gtk_menu_popup_at_rect(GTK_MENU(menu), surface, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
  return {};
}

void PageMenu::popdown() {
  if (menu_) gtk_menu_popdown(GTK_MENU(menu_));
}

}  // namespace tembrix::webview
