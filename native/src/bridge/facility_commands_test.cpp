#include "bridge/facility_commands.h"

#include <gtest/gtest.h>

#include "bridge/access_rules.h"
#include "webview/facilities.h"

namespace {

// The granted names and the registered commands are the same list.
TEST(FacilityCommands, EveryGrantedNameIsRegisteredAndEveryRegisteredNameGranted) {
  bridge::CommandTable table;
  auto facilities = std::make_shared<webview::Facilities>([](const std::string&) { return true; });
  bridge::add_facility_commands(table, facilities);
  for (auto name : bridge::facility_command_names()) {
    EXPECT_NE(table.find(std::string(name)), nullptr) << name;
    EXPECT_TRUE(bridge::is_granted_command(name)) << name;
  }
  for (const auto& name : table.names()) EXPECT_TRUE(bridge::is_facility_command(name)) << name;
}

}  // namespace
