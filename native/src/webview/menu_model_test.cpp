/*
 * Checks the menu model by comparing exact refusal texts and, after accepted edits, a one-line
 * rendering of the whole tree. item() builds the trees and ids() prints them, so nesting and order
 * are checked in one comparison. The cases go from building a menu to editing it at several
 * levels, then to the limits on number and depth, which must also hold for insertions into a
 * finished model. The last test covers the translation of accelerators into GTK's syntax.
 */
#include "webview/menu_model.h"

#include <gtest/gtest.h>

namespace tembrix::webview {
namespace {

using namespace webview;

// Children make the item a submenu; without them it stays a normal item, so this helper cannot
// make an empty submenu. The ids alone tell the items apart, as the text is the same for each.
MenuItem item(std::string id, std::vector<MenuItem> children = {}) {
  MenuItem out{.id = std::move(id), .text = "text"};
  if (!children.empty()) {
    out.kind = MenuItemKind::submenu;
    out.items = std::move(children);
  }
  return out;
}

// Goes depth first: an item gives its id, then its children in parentheses if it has some, then a
// space. A submenu sub with x and y reads "sub(x y ) ", with a space before the closing
// parenthesis too. An item without id, such as a separator, shows as "-".
std::string ids(const std::vector<MenuItem>& items) {
  std::string out;
  for (const auto& i : items) {
    out += i.id.empty() ? "-" : i.id;
    if (!i.items.empty()) out += "(" + ids(i.items) + ")";
    out += " ";
  }
  return out;
}

TEST(MenuModel, BuildsOrRefuses) {
  MenuItem separator{.kind = MenuItemKind::separator};
  MenuItem nameless{.text = "no id"};
  MenuItem deep = item("d0");
  // Wraps d0 in nine submenus, d9 outermost, which is one more than max_depth allows.
  for (int i = 1; i <= MenuModel::max_depth + 1; ++i) deep = item("d" + std::to_string(i), {deep});
  // Separators need no id, so 1001 copies of one break the limit on number without also repeating
  // an id.
  std::vector<MenuItem> too_many(MenuModel::max_items + 1, separator);
  MenuItem bad_accelerator = item("k");
  bad_accelerator.accelerator = "Hyper+Q";
  const struct {
    const char* name;
    std::vector<MenuItem> items;
    const char* want;  // "" for built
  } rows[] = {
      {"plain", {item("a"), separator, item("b", {item("c")})}, ""},
      {"empty", {}, ""},
      {"an item without id", {nameless}, "menu: an item needs an id"},
      {"the same id twice", {item("a"), item("b", {item("a")})}, "menu: the id a is used twice"},
      {"a thousand and one items", too_many, "menu: more than 1000 items"},
      {"nine submenus deep", {deep}, "menu: submenus deeper than 8"},
      {"an unknown modifier", {bad_accelerator}, "menu: the accelerator \"Hyper+Q\" is not like Ctrl+Shift+S"},
  };
  for (const auto& row : rows) {
    auto built = MenuModel::build(row.items);
    EXPECT_EQ(built ? "" : built.error(), row.want) << row.name;
  }
}

TEST(MenuModel, ChangesItemsAnywhereInTheTree) {
  auto model = MenuModel::build({item("a"), item("sub", {item("x")}), item("z")}).value();
  ASSERT_TRUE(model.insert("", 0, {item("first")}));
  ASSERT_TRUE(model.insert("sub", std::nullopt, {item("y")}));
  ASSERT_TRUE(model.insert("sub", 0, {item("w")}));
  // Only five items are at the top by now, counting sub as one, so position 99 is past the end and
  // appends.
  ASSERT_TRUE(model.insert("", 99, {item("last")}));
  EXPECT_EQ(ids(model.items()), "first a sub(w x y ) z last ");
  EXPECT_EQ(model.insert("a", 0, {item("q")}).error(), "menu: item a is no submenu");
  EXPECT_EQ(model.insert("", 0, {item("x")}).error(), "menu: the id x is used twice");
  ASSERT_TRUE(model.remove("x"));
  // The item called first goes, being at position 0 of the top level.
  ASSERT_TRUE(model.remove_at("", 0));
  EXPECT_EQ(model.remove_at("sub", 5).error(), "menu: no item at position 5 (there are 2)");
  EXPECT_EQ(model.remove("x").error(), "menu: no item x");
  EXPECT_EQ(ids(model.items()), "a sub(w y ) z last ");
  // Submenus count along with their contents: a, sub, w, y, z and last make six.
  EXPECT_EQ(model.size(), 6u);

  ASSERT_TRUE(model.set_text("y", "Why"));
  ASSERT_TRUE(model.set_enabled("w", false));
  EXPECT_EQ(model.find("y")->text, "Why");
  EXPECT_FALSE(model.find("w")->enabled);
  EXPECT_EQ(model.set_checked("y", true).error(), "menu: item y is no check item");
  EXPECT_EQ(model.set_text("nope", "t").error(), "menu: no item nope");
  ASSERT_TRUE(model.set_accelerator("a", "Ctrl+Shift+S"));
  // A modifier with no key after it is refused.
  EXPECT_FALSE(model.set_accelerator("a", "Ctrl+"));
}

TEST(MenuModel, BoundsHoldAcrossChanges) {
  std::vector<MenuItem> many;
  // Exactly max_items are accepted, so the insertion below fails on the one item it adds.
  for (std::size_t i = 0; i < MenuModel::max_items; ++i) many.push_back(item("i" + std::to_string(i)));
  auto model = MenuModel::build(many).value();
  EXPECT_EQ(model.insert("", std::nullopt, {item("one more")}).error(), "menu: more than 1000 items");
  MenuItem deep = item("d0");
  // Eight wraps reach the limit exactly: d8 is outermost and d1 the innermost submenu, holding d0.
  // A plain leaf still fits into d1, but a submenu put there would be the ninth level.
  for (int i = 1; i <= MenuModel::max_depth; ++i) deep = item("d" + std::to_string(i), {deep});
  auto nested = MenuModel::build({deep}).value();
  ASSERT_TRUE(nested.insert("d1", std::nullopt, {item("leaf")}));
  auto into_item = nested.insert("d0", std::nullopt, {item("x")});
  ASSERT_FALSE(into_item);
  EXPECT_EQ(into_item.error(), "menu: item d0 is no submenu");
  auto deeper = nested.insert("d1", std::nullopt, {item("deeper", {item("deepest")})});
  ASSERT_FALSE(deeper);
  EXPECT_EQ(deeper.error(), "menu: submenus deeper than 8");
}

TEST(MenuAccelerators, InGtkTerms) {
  const struct {
    const char* given;
    const char* want;
  } rows[] = {
      {"Ctrl+S", "<Control>s"},
      {"CmdOrCtrl+Shift+N", "<Control><Shift>n"},
      {"Alt+F4", "<Alt>F4"},
      {"Ctrl++", "<Control>plus"},
      {"Super+Enter", "<Super>Return"},
      {"Delete", "Delete"},
      {"Ctrl+NoSuchKey", "!"},
      {"Hyper+A", "!"},
      {"", "!"},
  };
  for (const auto& row : rows) {
    auto got = gtk_accelerator_of(row.given);
    // A refusal is compared as "!", so these rows do not depend on its wording.
    EXPECT_EQ(got ? *got : "!", row.want) << row.given;
  }
}

}  // namespace
}  // namespace tembrix::webview
