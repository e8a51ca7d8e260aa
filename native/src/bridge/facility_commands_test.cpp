#include "bridge/facility_commands.h"

#include <gtest/gtest.h>

#include "bridge/access_rules.h"
#include "bridge/facility_parts.h"
#include "webview/facilities.h"

namespace tembrix::bridge {
namespace {

// Every facility command is granted; main/composition_test.cpp checks the
// whole table against the granted list.
TEST(FacilityCommands, EveryRegisteredFacilityCommandIsGranted) {
  CommandTable table;
  auto facilities = std::make_shared<webview::Facilities>([](const std::string&) { return true; });
  add_facility_commands(table, facilities);
  EXPECT_FALSE(table.names().empty());
  for (const auto& name : table.names()) EXPECT_TRUE(is_granted_command(name)) << name;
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
  EXPECT_EQ(bundle_type_of("", "tembrix: \n"), "plain");
}

}  // namespace
}  // namespace tembrix::bridge
