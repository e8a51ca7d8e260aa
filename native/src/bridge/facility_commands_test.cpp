#include "bridge/facility_commands.h"

#include <gtest/gtest.h>

#include "bridge/access_rules.h"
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

}  // namespace
}  // namespace tembrix::bridge
