// Menus for pages: built from items, changed item by item, popped up inside
// the window. What the user picks comes back as "tembrix://menu" to the page
// that built the menu.

#include "base/format.h"
#include "bridge/facility_parts.h"
#include "bridge/menu_items.h"
#include "webview/facilities.h"
#include "webview/menus.h"
#include "webview/page_resources.h"
#include "webview/web_window.h"

namespace tembrix::bridge {
namespace {

constexpr std::size_t max_menus = 32;
constexpr const char* menu_event_channel = "tembrix://menu";

using webview::MenuItem;
using webview::MenuItemKind;
using webview::MenuModel;
using webview::PageMenu;

// The kind goes along with the id because images and menus are numbered in the same table, and
// only a menu's entry may be read as a PageMenu.
Decoded<std::shared_ptr<PageMenu>> menu_of(const FacilitiesPtr& facilities, const Invocation& call) {
  BRIDGE_TRY(id, required_u32(call, "rid"));
  return facilities->get<webview::PageResources>().get<PageMenu>(id, webview::ResourceKind::menu);
}

Decoded<std::string> item_id(const Invocation& call) { return required_text(call, "item", max_id_bytes); }
// A missing parent reaches the model as the empty string, so leaving it out and sending "" ask for
// the same thing.
Decoded<std::string> parent_id(const Invocation& call) {
  BRIDGE_TRY(parent, optional_text(call, "parent", max_id_bytes));
  return parent.value_or("");
}

Decoded<json> item_json(const PageMenu& menu, const std::string& id) {
  const MenuItem* item = menu.model().find(id);
  if (!item) return std::unexpected(base::format("menu: no item {}", id));
  return describe_menu_item(*item);
}

// A command on one menu: `body` gets the menu and the call.
Command on_menu(const FacilitiesPtr& facilities, std::function<Answer(PageMenu&, const Invocation&)> body) {
  // The menu is looked up for each call, and a failed lookup is answered before `body` runs. The
  // local pointer keeps the menu in place while `body` works on the reference.
  return immediate_call([facilities, body = std::move(body)](const Invocation& call) -> Answer {
    BRIDGE_TRY(menu, menu_of(facilities, call));
    return body(*menu, call);
  });
}

// Turns the result of a change into an answer: null when it was done, the model's or the menu's
// own error text when not.
Answer changed(std::expected<void, std::string> done) {
  if (!done) return std::unexpected(done.error());
  return json(nullptr);
}

// Makes menu.append, menu.prepend and menu.insert, which differ only in the position handed to the
// model: none for append, 0 for prepend, and the call's own number for insert.
Command inserting(const FacilitiesPtr& facilities, bool at_start, bool at_position) {
  return on_menu(facilities, [at_start, at_position](PageMenu& menu, const Invocation& call) -> Answer {
    BRIDGE_TRY(items, decode_menu_items(call, "items"));
    BRIDGE_TRY(parent, parent_id(call));
    std::optional<std::size_t> position;
    if (at_start) position = 0;
    if (at_position) {
      // Only the type is checked here; whether the parent has such a position is for the model to
      // say.
      BRIDGE_TRY(at, required_u32(call, "position"));
      position = at;
    }
    // Edits go through PageMenu::change and not straight to the model, which the reading commands
    // get from menu.model(). Keep to this in new commands, so that the menu learns of each edit.
    return changed(menu.change([&](MenuModel& model) { return model.insert(parent, position, std::move(items)); }));
  });
}

}  // namespace

void add_menu_commands(CommandTable& table, const FacilitiesPtr& facilities) {
  table.add(
      "menu.new", immediate_call([facilities](const Invocation& call) -> Answer {
        BRIDGE_TRY(items, decode_menu_items(call, "items"));
        // The model is built, and may refuse the items, before anything is added to the page's
        // table. A refused list leaves nothing to close.
        BRIDGE_TRY(model, MenuModel::build(std::move(items)));
        auto& resources = facilities->get<webview::PageResources>();
        // With 32 menus held, the next one is refused.
        if (resources.count(webview::ResourceKind::menu) >= max_menus)
          return std::unexpected(base::format("menu: the page holds {} menus already; close some first", max_menus));
        // The menu's events go to the page that built it; its id is
        // known once it is in the table.
        auto rid = std::make_shared<std::uint32_t>(0);
        // The callback needs the menu, but it is handed to the constructor before a pointer to the
        // menu exists, so this cell is filled afterwards. It is weak because the menu owns the
        // callback: a strong pointer would keep the menu alive for good.
        auto self = std::make_shared<std::weak_ptr<PageMenu>>();
        // Weak for the same reason: the facilities hold the page's table, the table holds the
        // menu, and the menu holds the callback.
        auto weak = std::weak_ptr<webview::Facilities>(facilities);
        const std::string owner = call.page;
        auto menu = std::make_shared<PageMenu>(
            std::move(model), [weak, owner, rid, self](const std::string& item, std::optional<bool> checked) {
              auto facilities = weak.lock();
              if (!facilities) return;
              json payload{{"menu", *rid}, {"item", item}};
              // The state is sent only when the menu passes one, so a page can tell an item
              // without a state from one that was unchecked.
              if (checked) payload["checked"] = *checked;
              // For a menu tied to a tray icon the event also names the icon, so the page can tell
              // which one was used.
              if (auto menu = self->lock(); menu && !menu->tray().empty()) payload["tray"] = menu->tray();
              facilities->emit_to_page(owner, menu_event_channel, payload);
            });
        *self = menu;
        // If the table refuses the menu, the last strong pointer to it goes when this returns, and
        // the menu with it.
        BRIDGE_TRY(id, resources.add(webview::ResourceKind::menu, owner, menu));
        *rid = id;
        return json{{"rid", id}};
      }));
  table.add("menu.append", inserting(facilities, false, false));
  table.add("menu.prepend", inserting(facilities, true, false));
  table.add("menu.insert", inserting(facilities, false, true));
  table.add("menu.remove", on_menu(facilities, [](PageMenu& menu, const Invocation& call) -> Answer {
              BRIDGE_TRY(id, item_id(call));
              return changed(menu.change([&](MenuModel& model) { return model.remove(id); }));
            }));
  table.add("menu.remove_at", on_menu(facilities, [](PageMenu& menu, const Invocation& call) -> Answer {
              BRIDGE_TRY(parent, parent_id(call));
              BRIDGE_TRY(position, required_u32(call, "position"));
              return changed(menu.change([&](MenuModel& model) { return model.remove_at(parent, position); }));
            }));
  table.add("menu.items", on_menu(facilities, [](PageMenu& menu, const Invocation& call) -> Answer {
              BRIDGE_TRY(parent, parent_id(call));
              // The children are only pointed to inside the model, so they are written out at
              // once, before any change can move them. An empty parent gives an empty array.
              BRIDGE_TRY(children, menu.model().children(parent));
              json out = json::array();
              for (const auto& item : *children) out.push_back(describe_menu_item(item));
              return out;
            }));
  table.add("menu.get", on_menu(facilities, [](PageMenu& menu, const Invocation& call) -> Answer {
              BRIDGE_TRY(id, item_id(call));
              return item_json(menu, id);
            }));
  table.add("menu.popup", on_menu(facilities, [facilities](PageMenu& menu, const Invocation& call) -> Answer {
              BRIDGE_TRY(x, optional_i32(call, "x"));
              BRIDGE_TRY(y, optional_i32(call, "y"));
              // The error names the one that is missing: a call with x alone is told about y.
              if (x.has_value() != y.has_value())
                return std::unexpected(
                    invalid_args(x ? "y" : "x", call.command, "invalid value: give both x and y, or neither"));
              webview::WebWindow* window = facilities->window();
              // Without coordinates the point stays empty, and the menu chooses its own place.
              std::optional<std::pair<int, int>> point;
              if (x) point = std::pair{*x, *y};
              return changed(menu.popup(window ? window->gtk_window() : nullptr, point));
            }));
  // There is no result to pass on, so the answer is null whether or not the menu was open.
  table.add("menu.popdown", on_menu(facilities, [](PageMenu& menu, const Invocation&) -> Answer {
              menu.popdown();
              return json(nullptr);
            }));
  table.add("menu.set_text", on_menu(facilities, [](PageMenu& menu, const Invocation& call) -> Answer {
              BRIDGE_TRY(id, item_id(call));
              BRIDGE_TRY(text, required_text(call, "text", max_text_bytes));
              return changed(menu.change([&](MenuModel& model) { return model.set_text(id, text); }));
            }));
  table.add("menu.set_enabled", on_menu(facilities, [](PageMenu& menu, const Invocation& call) -> Answer {
              BRIDGE_TRY(id, item_id(call));
              BRIDGE_TRY(enabled, required_bool(call, "enabled"));
              return changed(menu.change([&](MenuModel& model) { return model.set_enabled(id, enabled); }));
            }));
  table.add("menu.set_checked", on_menu(facilities, [](PageMenu& menu, const Invocation& call) -> Answer {
              BRIDGE_TRY(id, item_id(call));
              BRIDGE_TRY(checked, required_bool(call, "checked"));
              return changed(menu.change([&](MenuModel& model) { return model.set_checked(id, checked); }));
            }));
  table.add("menu.set_accelerator", on_menu(facilities, [](PageMenu& menu, const Invocation& call) -> Answer {
              BRIDGE_TRY(id, item_id(call));
              BRIDGE_TRY(accelerator, optional_text(call, "accelerator", 64));
              // A missing or null accelerator is passed on as the empty string, the value that
              // menu.accelerator reports as null.
              return changed(
                  menu.change([&](MenuModel& model) { return model.set_accelerator(id, accelerator.value_or("")); }));
            }));
  // Builds the commands that read one field of an item. `read` copies the field into JSON during
  // the call, so no pointer into the model outlives it.
  auto reading = [facilities](std::function<json(const MenuItem&)> read) {
    return on_menu(facilities, [read](PageMenu& menu, const Invocation& call) -> Answer {
      BRIDGE_TRY(id, item_id(call));
      const MenuItem* item = menu.model().find(id);
      if (!item) return std::unexpected(base::format("menu: no item {}", id));
      return read(*item);
    });
  };
  table.add("menu.text", reading([](const MenuItem& item) { return json(item.text); }));
  table.add("menu.is_enabled", reading([](const MenuItem& item) { return json(item.enabled); }));
  // Answers for an item of any kind, while menu.get and menu.items list `checked` for check items
  // only.
  table.add("menu.is_checked", reading([](const MenuItem& item) { return json(item.checked); }));
  table.add("menu.accelerator", reading([](const MenuItem& item) {
              return item.accelerator.empty() ? json(nullptr) : json(item.accelerator);
            }));
}

}  // namespace tembrix::bridge
