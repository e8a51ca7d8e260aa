/*
 * Translates menu items between the JSON that pages write and the MenuItem tree of the model, in
 * both directions. Decoding walks the lists recursively, carrying a depth and one item budget
 * shared by all levels, and stops at the first fault with an error that names the place, such as
 * items[2].items[0].kind. Describing walks the finished tree the other way and writes only the
 * fields that matter for each kind. What it writes can be decoded again, so a page may send back
 * an item it was given.
 */
#include "bridge/menu_items.h"

#include "base/format.h"

namespace tembrix::bridge {
namespace {

using webview::MenuItem;
using webview::MenuItemKind;

// These are the same words that decode_list accepts. The switch has no default, so a compiler can
// warn when a new kind is not handled; the return after it is for values outside the enumeration.
const char* kind_name(MenuItemKind kind) {
  switch (kind) {
    case MenuItemKind::normal: return "normal";
    case MenuItemKind::check: return "check";
    case MenuItemKind::separator: return "separator";
    case MenuItemKind::submenu: return "submenu";
  }
  return "normal";
}

// `budget` stops a page's list of 10 000 items early instead of decoding it
// all; the model gives the exact refusal.
Decoded<std::vector<MenuItem>> decode_list(const Invocation& call, const json& list, const std::string& key, int depth,
                                           std::size_t& budget) {
  if (!list.is_array())
    return std::unexpected(
        invalid_args(key, call.command, base::format("invalid type: {}, expected a sequence", describe_value(list))));
  // The outermost list is depth 0 and each `items` inside it adds one. The check comes before any
  // item is read, which also bounds the recursion.
  if (depth > webview::MenuModel::max_depth)
    return std::unexpected(base::format("menu: submenus deeper than {}", webview::MenuModel::max_depth));
  std::vector<MenuItem> items;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Submenus and their children draw on the same budget: a submenu with two children uses three.
    if (budget == 0) return std::unexpected(base::format("menu: more than {} items", webview::MenuModel::max_items));
    --budget;
    const json& value = list[i];
    const std::string at = base::format("{}[{}]", key, i);
    if (!value.is_object())
      return std::unexpected(
          invalid_args(at, call.command, base::format("invalid type: {}, expected a map", describe_value(value))));
    MenuItem item;
    const std::string kind =
        value.contains("kind") && value.at("kind").is_string() ? value.at("kind").get<std::string>() : "";
    // After this check an empty `kind` means that it was absent or written as "", and both let the
    // other fields decide.
    if (value.contains("kind") && !value.at("kind").is_string())
      return std::unexpected(invalid_args(at + ".kind", call.command,
                                          "invalid type: " + describe_value(value.at("kind")) + ", expected a string"));
    // A written kind wins over the fields. Without one, `checked` is looked at before `items`, so
    // an item with both becomes a check item. Presence counts, not the value: {"checked": false}
    // is a check item too.
    if (kind == "separator")
      item.kind = MenuItemKind::separator;
    else if (kind == "check" || (kind.empty() && value.contains("checked")))
      item.kind = MenuItemKind::check;
    else if (kind == "submenu" || (kind.empty() && value.contains("items")))
      item.kind = MenuItemKind::submenu;
    else if (kind == "normal" || kind.empty())
      item.kind = MenuItemKind::normal;
    else
      return std::unexpected(invalid_args(
          at + ".kind", call.command,
          base::format("invalid value: {}, expected normal, check, separator or submenu", json(kind).dump())));
    if (value.contains("id")) {
      BRIDGE_TRY(id, checked_text(call, at + ".id", value.at("id"), max_id_bytes));
      item.id = std::move(id);
    }
    if (value.contains("text")) {
      BRIDGE_TRY(text, checked_text(call, at + ".text", value.at("text"), max_text_bytes));
      item.text = std::move(text);
    }
    // A field that is absent keeps the default of MenuItem.
    for (auto [field, target] : {std::pair{"enabled", &item.enabled}, std::pair{"checked", &item.checked}}) {
      if (!value.contains(field)) continue;
      if (!value.at(field).is_boolean())
        return std::unexpected(
            invalid_args(at + "." + field, call.command,
                         "invalid type: " + describe_value(value.at(field)) + ", expected a boolean"));
      *target = value.at(field).get<bool>();
    }
    // Null counts as absent, because describe_menu_item writes null for an item without an
    // accelerator.
    if (value.contains("accelerator") && !value.at("accelerator").is_null()) {
      BRIDGE_TRY(accelerator, checked_text(call, at + ".accelerator", value.at("accelerator"), 64));
      item.accelerator = std::move(accelerator);
    }
    // Nested items are decoded whatever the kind is, so they are checked and use up the budget
    // even under an item that is not a submenu.
    if (value.contains("items")) {
      BRIDGE_TRY(children, decode_list(call, value.at("items"), at + ".items", depth + 1, budget));
      item.items = std::move(children);
    }
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

Decoded<std::vector<MenuItem>> decode_menu_items(const Invocation& call, const std::string& key) {
  BRIDGE_TRY(list, required_value(call, key));
  // The budget is new for each call and does not count what the menu holds already. A list of
  // exactly max_items passes.
  std::size_t budget = webview::MenuModel::max_items;
  return decode_list(call, list, key, 0, budget);
}

json describe_menu_item(const MenuItem& item) {
  json out{{"id", item.id}, {"kind", kind_name(item.kind)}};
  // A separator has neither text nor state, so its id and kind are all there is to tell.
  if (item.kind == MenuItemKind::separator) return out;
  out["text"] = item.text;
  out["enabled"] = item.enabled;
  if (item.kind == MenuItemKind::check) out["checked"] = item.checked;
  out["accelerator"] = item.accelerator.empty() ? json(nullptr) : json(item.accelerator);
  // A submenu without children still gets an empty `items`, so pages need not test for the field.
  if (item.kind == MenuItemKind::submenu) {
    json children = json::array();
    for (const auto& child : item.items) children.push_back(describe_menu_item(child));
    out["items"] = children;
  }
  return out;
}

}  // namespace tembrix::bridge
