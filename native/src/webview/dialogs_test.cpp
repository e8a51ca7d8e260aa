// The line of page dialogs on the real toolkit: how many may be open or
// waiting, and that an answer reaches only the dialog it was given to.

#include "webview/dialogs.h"

#include <gtest/gtest.h>

#include <optional>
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

  // The message dialog on screen with this title.
  static GtkDialog* shown(const std::string& title) {
    GtkDialog* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
      GtkWindow* window = GTK_WINDOW(item->data);
      const char* named = gtk_window_get_title(window);
      if (GTK_IS_MESSAGE_DIALOG(window) && named && title == named && gtk_widget_get_visible(GTK_WIDGET(window)))
        found = GTK_DIALOG(window);
    }
    g_list_free(windows);
    return found;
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

// A second click or key press on a dialog that has just answered (it is still
// on screen for a moment) must not answer the one shown after it.
TEST_F(DialogsTest, AnAnsweredDialogCannotAnswerTheNextOne) {
  Dialogs& dialogs = facilities.get<Dialogs>();
  std::optional<DialogOutcome> first, second;
  ASSERT_TRUE(dialogs.message(asking("first"), [&](DialogOutcome outcome) { first = std::move(outcome); }));
  ASSERT_TRUE(dialogs.message(asking("second"), [&](DialogOutcome outcome) { second = std::move(outcome); }));
  GtkDialog* dialog = shown("first");
  ASSERT_TRUE(dialog);

  gtk_dialog_response(dialog, GTK_RESPONSE_OK);
  gtk_dialog_response(dialog, GTK_RESPONSE_OK);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->accepted);
  EXPECT_FALSE(second) << "the second dialog was answered without being asked";
  EXPECT_EQ(dialogs.outstanding(), 1u);
  testing::pump_until([&] { return shown("first") == nullptr; });

  GtkDialog* next = shown("second");
  ASSERT_TRUE(next);
  gtk_dialog_response(next, GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->accepted);
  EXPECT_EQ(dialogs.outstanding(), 0u);
}

}  // namespace
}  // namespace tembrix::webview
