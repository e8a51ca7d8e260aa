#pragma once
// Our tray facility: one status-notifier icon per identifier, with an image
// given as raw RGBA, a tooltip, a text label and an attached menu. It is built
// on libayatana-appindicator3 (or the older libappindicator3), loaded at run
// time, and knows nothing of what the program shows with it. UI thread only.
//
// The indicator library has no tooltip and no pixmap: the tooltip is carried
// as the item's title, and every image is written as a PNG file into a private
// runtime directory and shown by name. It delivers no primary or double click;
// a middle click ("secondary activate") activates one chosen menu item.

#include <gtk/gtk.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace webview {

// One line of a tray menu: an item with an identifier and a label, or a
// separator (empty identifier).
struct MenuEntry {
  std::string id;
  std::string label;

  static MenuEntry item(std::string id, std::string label) { return {std::move(id), std::move(label)}; }
  static MenuEntry separator() { return {}; }
  bool is_separator() const { return id.empty(); }
};

struct RgbaImage {
  std::span<const std::uint8_t> pixels;  // rows top to bottom, 4 bytes a pixel
  int width = 0;
  int height = 0;
};

struct TrayOptions {
  std::string id;
  RgbaImage image;
  std::string tooltip;
  std::string label;
  std::vector<MenuEntry> menu;
  // The menu item a middle click on the icon activates; empty for none.
  std::string secondary_activate_item;
  // Runs on the UI thread with the identifier of the activated item.
  std::function<void(const std::string& item_id)> on_menu_item;
  // A menu built elsewhere, used instead of `menu` (the tray keeps a reference
  // but leaves the widget to its owner), and its item a middle click
  // activates (nullptr for none).
  GtkWidget* menu_widget = nullptr;
  GtkWidget* secondary_target_widget = nullptr;
  // Runs on the UI thread when the wheel turns over the icon: the steps and
  // the GdkScrollDirection.
  std::function<void(int delta, int direction)> on_scroll;
};

class Tray {
 public:
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  const std::string& id() const;
  // A new file name for every image: the indicator ignores a name it has seen.
  std::expected<void, std::string> set_image(const RgbaImage& image);
  void set_tooltip(const std::string& text);
  // Empty text removes the label.
  void set_label(const std::string& text);
  // A hidden icon stays registered, so it comes back where it was.
  void set_visible(bool visible);
  // Replaces a menu given as `menu_widget` (nullptr: an empty one of the
  // tray's own), with its middle-click item.
  void set_menu(GtkWidget* menu, GtkWidget* secondary_target);

  // Where the current image lies, for tests and diagnostics.
  std::string image_path() const;

 private:
  friend std::expected<Tray*, std::string> add_tray(TrayOptions options);
  struct State;
  explicit Tray(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Creates the icon and keeps it, by identifier, until `remove_tray` or the end
// of the process. Fails when the library cannot be loaded, there is no
// display, the menu is malformed, an image cannot be written or the
// identifier is taken.
std::expected<Tray*, std::string> add_tray(TrayOptions options);
Tray* find_tray(const std::string& id);
void remove_tray(const std::string& id);

// Loads the indicator library once; the error says why it is unusable.
std::expected<void, std::string> tray_library_available();

}  // namespace webview
