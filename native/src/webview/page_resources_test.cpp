/*
 * Exercises the resource table through lookups, closing, page loss and its upper bound. Two tests
 * store objects that count themselves, so reading an int shows whether the table let go of its
 * last reference. Two tests use a table standing alone; the middle one takes it from a Facilities
 * object, since releasing on page loss needs that connection.
 */
#include "webview/page_resources.h"

#include <gtest/gtest.h>

#include "webview/facilities.h"

namespace tembrix::webview {
namespace {

using webview::PageResources;
using webview::ResourceKind;

struct Tracked {
  explicit Tracked(int* alive) : alive(alive) { ++*alive; }
  ~Tracked() { --*alive; }
  int* alive;
};

TEST(PageResources, FindsByIdAndKindAndNeverReusesIds) {
  PageResources table;
  int alive = 0;
  auto image = table.add(ResourceKind::image, "p1", std::make_shared<Tracked>(&alive));
  auto menu = table.add(ResourceKind::menu, "p1", std::make_shared<Tracked>(&alive));
  ASSERT_TRUE(image && menu);
  EXPECT_NE(*image, *menu);
  EXPECT_TRUE(table.get<Tracked>(*image, ResourceKind::image));
  // A live id asked for under the wrong kind fails just as a missing one does, with an error
  // naming the kind asked for.
  EXPECT_EQ(table.get<Tracked>(*image, ResourceKind::menu).error(), "no menu with id " + std::to_string(*image));
  EXPECT_EQ(table.get<Tracked>(999, ResourceKind::tray).error(), "no tray icon with id 999");
  EXPECT_EQ(table.owner(*menu), "p1");

  ASSERT_TRUE(table.close(*image));
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(table.close(*image).error(), "no resource " + std::to_string(*image));
  auto again = table.add(ResourceKind::image, "p1", std::make_shared<Tracked>(&alive));
  // Greater than the menu's id, not merely different: the closed image's id, if handed out again,
  // would be the lower one.
  EXPECT_GT(*again, *menu);
}

TEST(PageResources, ReleasesEverythingWhenThePageGoes) {
  webview::Facilities facilities([](const std::string&) { return true; });
  auto& table = facilities.get<PageResources>();
  int alive = 0;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(table.add(ResourceKind::tray, "p", std::make_shared<Tracked>(&alive)));
  EXPECT_EQ(table.count(ResourceKind::tray), 10u);
  facilities.page_gone();
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(table.size(), 0u);
}

TEST(PageResources, HoldsABoundedNumber) {
  PageResources table;
  for (std::size_t i = 0; i < PageResources::max_resources; ++i)
    ASSERT_TRUE(table.add(ResourceKind::image, "p", std::make_shared<int>(1)));
  auto refused = table.add(ResourceKind::image, "p", std::make_shared<int>(1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "resources: the page holds 1024 resources already");
}

}  // namespace
}  // namespace tembrix::webview
