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

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "webview/popup_menu.h"
#include "webview/rgba_image.h"

namespace tembrix::webview {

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
  // Creates the icon; it lives as long as the returned owner, who hands it to
  // whoever changes it. Fails when the library cannot be loaded, there is no
  // display, the menu is malformed, an image cannot be written or another
  // living icon has the identifier.
  static std::expected<std::unique_ptr<Tray>, std::string> create(TrayOptions options);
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
  struct State;
  explicit Tray(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Loads the indicator library once; the error says why it is unusable.
std::expected<void, std::string> tray_library_available();

}  // namespace tembrix::webview
