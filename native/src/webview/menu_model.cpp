/*
 * Keeps a menu as a tree of items and allows only changes that respect its rules on size, depth,
 * ids and accelerators. Edits find their target by id, or by parent and position, and check before
 * they write, so a refused edit leaves the tree as it was. New items go through the same check
 * whether they build a menu or extend one. The accelerator translation at the end serves both as
 * that check's validator and as the source of the text GTK parses.
 */
#include "webview/menu_model.h"

#include <gtk/gtk.h>

#include <functional>
#include <set>

#include "base/format.h"
#include "base/text.h"

namespace tembrix::webview {
namespace {

// Counts the whole subtree, separators included: a submenu with two plain children counts as 3.
std::size_t count(const std::vector<MenuItem>& items) {
  std::size_t n = items.size();
  for (const auto& item : items) n += count(item.items);
  return n;
}

// A flat list has depth 0, and a submenu adds 1 even when it is empty.
int depth_of(const std::vector<MenuItem>& items) {
  int deepest = 0;
  for (const auto& item : items)
    if (item.kind == MenuItemKind::submenu) deepest = std::max(deepest, 1 + depth_of(item.items));
  return deepest;
}

// Empty ids are skipped, so any number of separators without an id can coexist.
void collect_ids(const std::vector<MenuItem>& items, std::vector<std::string>& ids) {
  for (const auto& item : items) {
    if (!item.id.empty()) ids.push_back(item.id);
    collect_ids(item.items, ids);
  }
}

// Checks an item and its descendants, stopping at the first fault. A separator may go without an
// id; other kinds need one, because edits address items by it.
std::expected<void, std::string> check_item(const MenuItem& item) {
  if (item.kind != MenuItemKind::separator && item.id.empty()) return std::unexpected("menu: an item needs an id");
  if (item.kind != MenuItemKind::submenu && !item.items.empty())
    return std::unexpected(base::format("menu: item {} has items but is no submenu", item.id));
  if (!item.accelerator.empty())
    if (auto parsed = gtk_accelerator_of(item.accelerator); !parsed) return std::unexpected(parsed.error());
  for (const auto& child : item.items)
    if (auto checked = check_item(child); !checked) return checked;
  return {};
}

// Searches depth first. The pointer leads into a vector, so inserting or removing items can
// invalidate it. An empty id would match a separator, which is why callers rule it out first.
MenuItem* find_in(std::vector<MenuItem>& items, const std::string& id) {
  for (auto& item : items) {
    if (item.id == id) return &item;
    if (auto* found = find_in(item.items, id)) return found;
  }
  return nullptr;
}

// Erasing takes the item's whole subtree along. It returns at once, since the erase invalidates
// the iterator.
bool remove_in(std::vector<MenuItem>& items, const std::string& id) {
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (it->id == id) {
      items.erase(it);
      return true;
    }
    if (remove_in(it->items, id)) return true;
  }
  return false;
}

// Returns how many submenus enclose the children of item `id`, or -1 if it is not found. Called
// with depth 1, a top-level submenu gives 1 and one nested inside it gives 2.
int depth_below(const std::vector<MenuItem>& items, const std::string& id, int depth) {
  for (const auto& item : items) {
    if (item.id == id) return depth;
    if (int found = depth_below(item.items, id, depth + 1); found >= 0) return found;
  }
  return -1;
}

}  // namespace

// An empty model is checked as if the items were being added at the top level, so building and
// inserting share the same rules.
std::expected<MenuModel, std::string> MenuModel::build(std::vector<MenuItem> items) {
  MenuModel model;
  if (auto checked = model.check_addition(items, 0); !checked) return std::unexpected(checked.error());
  model.items_ = std::move(items);
  return model;
}

// `depth` is the number of submenus already around the place of insertion. Adding a submenu of
// plain items at depth 2 gives 2 + 1 = 3, which is compared with max_depth; reaching a limit
// exactly is allowed.
std::expected<void, std::string> MenuModel::check_addition(const std::vector<MenuItem>& items, int depth) const {
  if (size() + count(items) > max_items) return std::unexpected(base::format("menu: more than {} items", max_items));
  if (depth + depth_of(items) > max_depth)
    return std::unexpected(base::format("menu: submenus deeper than {}", max_depth));
  for (const auto& item : items)
    if (auto checked = check_item(item); !checked) return checked;
  std::vector<std::string> ids;
  collect_ids(items_, ids);
  // Marks where the new ids begin. Those before it are already in the model and seed the set; each
  // later one must be new to it, which catches clashes with the model as well as repeats within
  // the addition.
  const std::size_t existing = ids.size();
  collect_ids(items, ids);
  std::set<std::string> seen(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(existing));
  for (std::size_t i = existing; i < ids.size(); ++i)
    if (!seen.insert(ids[i]).second) return std::unexpected(base::format("menu: the id {} is used twice", ids[i]));
  return {};
}

std::size_t MenuModel::size() const { return count(items_); }

const MenuItem* MenuModel::find(const std::string& id) const {
  // The cast only lets the const and mutable lookups share one search; nothing is written, and the
  // result is const again.
  return id.empty() ? nullptr : find_in(const_cast<std::vector<MenuItem>&>(items_), id);
}

MenuItem* MenuModel::find_mutable(const std::string& id) { return id.empty() ? nullptr : find_in(items_, id); }

// An empty parent means the top-level list. The pointer has the same short life as an item
// pointer: use it before the tree changes.
std::expected<std::vector<MenuItem>*, std::string> MenuModel::children_mutable(const std::string& parent) {
  if (parent.empty()) return &items_;
  MenuItem* item = find_mutable(parent);
  if (!item) return std::unexpected(base::format("menu: no item {}", parent));
  if (item->kind != MenuItemKind::submenu) return std::unexpected(base::format("menu: item {} is no submenu", parent));
  return &item->items;
}

std::expected<const std::vector<MenuItem>*, std::string> MenuModel::children(const std::string& parent) const {
  auto found = const_cast<MenuModel*>(this)->children_mutable(parent);
  if (!found) return std::unexpected(found.error());
  return *found;
}

std::expected<void, std::string> MenuModel::insert(const std::string& parent, std::optional<std::size_t> position,
                                                   std::vector<MenuItem> items) {
  auto list = children_mutable(parent);
  if (!list) return std::unexpected(list.error());
  // The parent was found just above, so depth_below cannot return -1 here.
  const int depth = parent.empty() ? 0 : depth_below(items_, parent, 1);
  if (auto checked = check_addition(items, depth); !checked) return checked;
  // No position appends, and one past the end is clamped: position 9 in a list of 3 becomes 3.
  const std::size_t at = std::min(position.value_or((*list)->size()), (*list)->size());
  (*list)->insert((*list)->begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(items.begin()),
                  std::make_move_iterator(items.end()));
  return {};
}

std::expected<void, std::string> MenuModel::remove(const std::string& id) {
  if (id.empty() || !remove_in(items_, id)) return std::unexpected(base::format("menu: no item {}", id));
  return {};
}

// Positions count separators too, so this can remove an item that has no id. Unlike insert, it
// refuses a position out of range.
std::expected<void, std::string> MenuModel::remove_at(const std::string& parent, std::size_t position) {
  auto list = children_mutable(parent);
  if (!list) return std::unexpected(list.error());
  if (position >= (*list)->size())
    return std::unexpected(base::format("menu: no item at position {} (there are {})", position, (*list)->size()));
  (*list)->erase((*list)->begin() + static_cast<std::ptrdiff_t>(position));
  return {};
}

std::expected<void, std::string> MenuModel::set_text(const std::string& id, std::string text) {
  MenuItem* item = find_mutable(id);
  if (!item) return std::unexpected(base::format("menu: no item {}", id));
  item->text = std::move(text);
  return {};
}

std::expected<void, std::string> MenuModel::set_enabled(const std::string& id, bool enabled) {
  MenuItem* item = find_mutable(id);
  if (!item) return std::unexpected(base::format("menu: no item {}", id));
  item->enabled = enabled;
  return {};
}

std::expected<void, std::string> MenuModel::set_checked(const std::string& id, bool checked) {
  MenuItem* item = find_mutable(id);
  if (!item) return std::unexpected(base::format("menu: no item {}", id));
  if (item->kind != MenuItemKind::check) return std::unexpected(base::format("menu: item {} is no check item", id));
  item->checked = checked;
  return {};
}

// An empty string clears the accelerator. Otherwise the translation serves only as a test, and the
// text is stored as it was given, not in GTK's form.
std::expected<void, std::string> MenuModel::set_accelerator(const std::string& id, std::string accelerator) {
  MenuItem* item = find_mutable(id);
  if (!item) return std::unexpected(base::format("menu: no item {}", id));
  if (!accelerator.empty())
    if (auto parsed = gtk_accelerator_of(accelerator); !parsed) return std::unexpected(parsed.error());
  item->accelerator = std::move(accelerator);
  return {};
}

// Translates "Ctrl+Shift+S" into "<Control><Shift>s". Modifier names match in any case, and the
// last part is taken as the key.
std::expected<std::string, std::string> gtk_accelerator_of(const std::string& accelerator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // "Ctrl++" names the plus key.
  while (start < accelerator.size()) {
    // Searching from start + 1 lets a part begin with '+'. For "Ctrl++" the first hit is at 4,
    // giving "Ctrl"; the next part starts at 5 and is "+". "Ctrl+" yields the single part "Ctrl",
    // which is later refused as a key.
    std::size_t plus = accelerator.find('+', start + 1);
    if (plus == std::string::npos) plus = accelerator.size();
    parts.push_back(accelerator.substr(start, plus - start));
    start = plus + 1;
  }
  auto refuse = [&] {
    return std::unexpected(base::format("menu: the accelerator \"{}\" is not like Ctrl+Shift+S", accelerator));
  };
  if (parts.empty() || accelerator.size() > 64) return refuse();
  std::string out;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string part = base::ascii_lower(parts[i]);
    if (part == "ctrl" || part == "control" || part == "cmdorctrl" || part == "commandorcontrol")
      out += "<Control>";
    else if (part == "shift")
      out += "<Shift>";
    else if (part == "alt" || part == "option")
      out += "<Alt>";
    else if (part == "super" || part == "meta" || part == "cmd" || part == "command")
      out += "<Super>";
    else
      return refuse();
  }
  std::string key = parts.back();
  // "S" and "s" name different key values in GDK, so a single letter is lowered and Shift is
  // expressed by the modifier alone.
  if (key.size() == 1) key[0] = static_cast<char>(g_ascii_tolower(key[0]));
  const std::string names[][2] = {{"+", "plus"},     {"-", "minus"},     {",", "comma"},
                                  {".", "period"},   {"/", "slash"},     {"Enter", "Return"},
                                  {"Esc", "Escape"}, {"Space", "space"}, {"Del", "Delete"}};
  for (const auto& [given, name] : names)
    if (key == given) key = name;
  // GDK answers with VoidSymbol for a name it does not know, so a misspelt key is refused here.
  if (gdk_keyval_from_name(key.c_str()) == GDK_KEY_VoidSymbol) return refuse();
  guint keyval = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse((out + key).c_str(), &keyval, &modifiers);
  // gtk_accelerator_parse reports failure by setting the key value to 0. This confirms that GTK
  // accepts the very string about to be returned.
  if (keyval == 0) return refuse();
  return out + key;
}

}  // namespace tembrix::webview
