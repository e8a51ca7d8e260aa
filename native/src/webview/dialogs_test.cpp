// The line of page dialogs on the real toolkit: how many may be open or
// waiting.

#include "webview/dialogs.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/desktop_lock.h"
#include "testing/desktop_needs.h"
#include "testing/main_loop.h"
#include "webview/facilities.h"

namespace tembrix::webview {
namespace {

class DialogsTest : public ::testing::Test {
 protected:
  testing::DesktopLock desktop_lock;  // first in, last out

  void SetUp() override {
    if (auto lack = testing::what_this_desktop_lacks(testing::DesktopNeeds::display_and_bus)) GTEST_SKIP() << *lack;
  }

  static MessageDialogRequest asking(const std::string& title) {
    return {.kind = MessageKind::question, .buttons = MessageButtons::ok_cancel, .title = title, .message = title};
  }

  Facilities facilities{[](const std::string&) { return true; }};
};

TEST_F(DialogsTest, SixteenDialogsMayBeOpenOrWaitingAndTheNextIsRefused) {
  Dialogs& dialogs = facilities.get<Dialogs>();
  std::vector<int> answered;
  for (std::size_t i = 0; i < Dialogs::max_outstanding; ++i)
    ASSERT_TRUE(dialogs.message(asking("line"), [&answered, i](DialogOutcome) { answered.push_back(int(i)); }))
        << "dialog " << i << " of " << Dialogs::max_outstanding;
  EXPECT_EQ(dialogs.outstanding(), Dialogs::max_outstanding);
  auto refused = dialogs.message(asking("one too many"), [](DialogOutcome) { ADD_FAILURE() << "never shown"; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "dialog: 16 dialogs are open or waiting already");

  dialogs.cancel_all();
  EXPECT_EQ(answered.size(), Dialogs::max_outstanding);
  EXPECT_EQ(dialogs.outstanding(), 0u);
}

}  // namespace
}  // namespace tembrix::webview
