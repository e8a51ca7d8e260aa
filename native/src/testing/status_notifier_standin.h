#pragma once
// A stand-in tray host for tests: it owns org.kde.StatusNotifierWatcher on the
// session bus (on a connection and thread of its own), records the items that
// register, and reads them back the way a panel does: item properties, the
// dbusmenu layout, and clicks on menu items.
//
// Its reading calls block until the item answers; the item lives on the UI
// thread, so call them through `off_ui_thread` (see main_loop.h).

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tembrix::testing {

struct NotifierItem {
  std::string service;  // the bus name that registered it
  std::string path;     // its object path
};

struct MenuNode {
  int id = 0;
  std::string type;  // "separator" or "" for a standard item
  std::string label;
  bool visible = true;
  bool enabled = true;
  bool has_shortcut = false;
};

class StatusNotifierStandin {
 public:
  // Returns once the name is owned.
  StatusNotifierStandin();
  ~StatusNotifierStandin();  // releases the name
  StatusNotifierStandin(const StatusNotifierStandin&) = delete;
  StatusNotifierStandin& operator=(const StatusNotifierStandin&) = delete;

  // Items registered so far, oldest first.
  std::vector<NotifierItem> items() const;

  // Blocking reads and calls; run them off the UI thread.
  // String and object-path properties of org.kde.StatusNotifierItem.
  std::optional<std::string> string_property(const NotifierItem& item, const std::string& name) const;
  // The item's menu; an empty one is asked again for up to 5 s.
  std::vector<MenuNode> menu_layout(const NotifierItem& item) const;
  bool click(const NotifierItem& item, int menu_id) const;
  bool secondary_activate(const NotifierItem& item) const;
  // The wheel over the icon: `orientation` is "vertical" or "horizontal".
  bool scroll(const NotifierItem& item, int delta, const std::string& orientation) const;

  // Pumps the UI loop until an item has registered and returns the newest.
  // An icon that lost the indicator library's start-up race is built again
  // after a few seconds, hence the generous limit.
  std::optional<NotifierItem> wait_for_item(std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

  struct State;  // shared with the bus callbacks

 private:
  std::vector<MenuNode> menu_layout_once(const NotifierItem& item) const;
  std::shared_ptr<State> state_;
};

}  // namespace tembrix::testing
