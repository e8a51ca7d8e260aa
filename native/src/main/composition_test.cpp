// The composition root registers exactly the commands the access rules grant:
// a command registered but not granted could never be called, and one granted
// but not registered would answer "not found" to every page.

#include "main/composition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bridge/access_rules.h"
#include "main/app.h"
#include "main/startup_context.h"

namespace tembrix::main {
namespace {

std::vector<std::string> missing_from(const std::vector<std::string>& names, const std::vector<std::string>& list) {
  std::vector<std::string> missing;
  std::set_difference(names.begin(), names.end(), list.begin(), list.end(), std::back_inserter(missing));
  return missing;
}

TEST(Composition, RegistersExactlyTheGrantedCommands) {
  auto context = build_startup_context();
  ASSERT_TRUE(context.has_value()) << context.error();
  App app(std::move(*context));
  register_commands(app);

  const std::vector<std::string> registered = app.commands().names();
  std::vector<std::string> granted(bridge::granted_commands().begin(), bridge::granted_commands().end());
  std::sort(granted.begin(), granted.end());

  EXPECT_EQ(missing_from(registered, granted), std::vector<std::string>{}) << "registered, never granted";
  EXPECT_EQ(missing_from(granted, registered), std::vector<std::string>{}) << "granted, never registered";
  EXPECT_EQ(registered.size(), granted.size()) << "a name is granted twice";
}

}  // namespace
}  // namespace tembrix::main
