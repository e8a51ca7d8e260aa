/*
 * Checks three things about the facility commands: that the access rules grant every name the
 * registration adds, that an image finished after its page went is refused and not stored, and how
 * the bundle type is read from the package manager's answer. The first two fill a real command
 * table over a facilities object whose callback just returns true. The image test starts its
 * command directly and runs the main loop until the deferred answer arrives.
 */
#include "bridge/facility_commands.h"

#include <gtest/gtest.h>

#include "bridge/access_rules.h"
#include "bridge/facility_parts.h"
#include "testing/main_loop.h"
#include "webview/facilities.h"
#include "webview/page_resources.h"

namespace tembrix::bridge {
namespace {

// Every facility command is granted; main/composition_test.cpp checks the
// whole table against the granted list.
TEST(FacilityCommands, EveryRegisteredFacilityCommandIsGranted) {
  CommandTable table;
  auto facilities = std::make_shared<webview::Facilities>([](const std::string&) { return true; });
  add_facility_commands(table, facilities);
  // With an empty table the loop below would check nothing and still pass.
  EXPECT_FALSE(table.names().empty());
  for (const auto& name : table.names()) EXPECT_TRUE(is_granted_command(name)) << name;
}

// The decoding runs in the background; a page that went meanwhile must not
// leave its image in the table of the page shown next.
TEST(FacilityCommands, AnImageFinishedAfterItsPageWentIsNotKept) {
  CommandTable table;
  auto facilities = std::make_shared<webview::Facilities>([](const std::string&) { return true; });
  add_facility_commands(table, facilities);
  const Command* image_new = table.find("image.new");
  ASSERT_TRUE(image_new);
  const Invocation call{"image.new", json{{"rgba", "AAAAAA=="}, {"width", 1}, {"height", 1}}, false, "0a"};

  std::optional<Answer> kept, gone;
  ASSERT_TRUE(image_new->start(call, [&](Answer answer) { kept = std::move(answer); }));
  ASSERT_TRUE(testing::pump_until([&] { return kept.has_value(); }));
  ASSERT_TRUE(*kept) << kept->error();
  EXPECT_EQ(facilities->get<webview::PageResources>().size(), 1u);

  // Empties the table, so the count at the end can only come from the second image.
  facilities->page_gone();
  ASSERT_TRUE(image_new->start(call, [&](Answer answer) { gone = std::move(answer); }));
  // The page goes before the loop is pumped, so the UI step that would store the image has not run
  // yet.
  facilities->page_gone();
  ASSERT_TRUE(testing::pump_until([&] { return gone.has_value(); }));
  EXPECT_FALSE(*gone);
  EXPECT_EQ(facilities->get<webview::PageResources>().size(), 0u);
}

TEST(BundleType, DebOnlyWhenThePackageManagerNamesOurPackageForThisPath) {
  const std::string exe = "/usr/bin/tembrix-desktop";
  const struct {
    std::string output;
    const char* type;
  } rows[] = {
      {"tembrix: /usr/bin/tembrix-desktop\n", "deb"},
      {"other, tembrix: /usr/bin/tembrix-desktop\n", "deb"},
      {"diversion by x from: /usr/bin/tembrix-desktop\ntembrix: /usr/bin/tembrix-desktop\n", "deb"},
      {"tembrix-extra: /usr/bin/tembrix-desktop\n", "plain"},
      {"tembrix: /usr/bin/tembrix-desktop-old\n", "plain"},
      {"tembrix: /usr/share/doc/tembrix\n", "plain"},
      {"", "plain"},
  };
  for (const auto& row : rows) EXPECT_EQ(bundle_type_of(exe, row.output), row.type) << row.output;
  // An empty executable path must not match a line that names our package with nothing after it.
  EXPECT_EQ(bundle_type_of("", "tembrix: \n"), "plain");
}

}  // namespace
}  // namespace tembrix::bridge
