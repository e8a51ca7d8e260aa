/*
 * Checks how channels and action types change a notification's content, and where the book
 * refuses. The first test runs a table of channel and type pairs through resolve(); the second
 * fills the book and a notification up to their limits and then goes one past them.
 */
#include "webview/notification_model.h"

#include <gtest/gtest.h>

namespace tembrix::webview {
namespace {

using namespace webview;

TEST(NotificationBook, ChannelsLendUrgencyAndActionTypesLendButtons) {
  NotificationBook book;
  ASSERT_TRUE(book.add_channel({"quiet", "Quiet", "", "low"}));
  ASSERT_TRUE(book.add_channel({"loud", "Loud", "", "high"}));
  ASSERT_TRUE(book.add_action_types({{"reply", {{"open", "Open"}, {"later", "Later"}}}}));
  const struct {
    std::optional<std::string> channel, type;
    std::string want;  // urgency and action ids, or the refusal
  } rows[] = {
      {std::nullopt, std::nullopt, "1:"},
      {"quiet", std::nullopt, "0:"},
      {"loud", "reply", "2:open,later,"},
      {"nope", std::nullopt, "! notification: no channel nope"},
      {std::nullopt, "nope", "! notification: no action type nope"},
  };
  // Each result becomes one string: the urgency as a number, a colon and each action id with a
  // comma. "loud" has importance high, hence 2, and "reply" adds two buttons, giving
  // "2:open,later,". Without a channel the content's own normal urgency stays, giving "1:".
  for (const auto& row : rows) {
    auto got = book.resolve(NotificationContent{.title = "t"}, row.channel, row.type);
    std::string text;
    if (!got) {
      text = "! " + got.error();
    } else {
      text = std::to_string(static_cast<int>(got->urgency)) + ":";
      for (const auto& a : got->actions) text += a.id + ",";
    }
    EXPECT_EQ(text, row.want) << row.channel.value_or("-") << " " << row.type.value_or("-");
  }
}

TEST(NotificationBook, Bounds) {
  NotificationBook book;
  EXPECT_EQ(book.add_channel({"c", "C", "", "loud"}).error(),
            "notification: importance loud is none of none, min, low, default and high");
  // Takes the ids "0" to "63"; the importance left out falls back to "default", which is valid.
  for (std::size_t i = 0; i < NotificationBook::max_channels; ++i)
    ASSERT_TRUE(book.add_channel({std::to_string(i), "n"}));
  EXPECT_EQ(book.add_channel({"one more", "n"}).error(), "notification: 64 channels exist already");
  EXPECT_TRUE(book.add_channel({"0", "renamed"})) << "changing a channel is no new one";
  // Nine actions, one more than a type may have.
  ActionType many{"many", std::vector<NotificationAction>(9, {"a", "A"})};
  EXPECT_EQ(book.add_action_types({many}).error(), "notification: action type many has more than 8 actions");
  // Eight are allowed on their own, so it is the single button lent by type "one" that goes over.
  NotificationContent full{.title = "t", .actions = std::vector<NotificationAction>(8, {"x", "X"})};
  ASSERT_TRUE(book.add_action_types({{"one", {{"y", "Y"}}}}));
  EXPECT_EQ(book.resolve(full, std::nullopt, "one").error(), "notification: more than 8 actions");
  EXPECT_EQ(close_reason_name(2), "dismissed");
  EXPECT_EQ(close_reason_name(9), "unknown");
}

}  // namespace
}  // namespace tembrix::webview
