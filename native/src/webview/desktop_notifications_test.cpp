/*
 * Checks the two pure steps of sending a notification, without a bus: the parameter tuple built
 * for the Notify call and the escaping of the body. Both tests walk a table of rows and compare
 * whole results, so an added, missing or reordered hint fails as well as a wrong value.
 */
#include "webview/desktop_notifications.h"

#include <gtest/gtest.h>

#include "base/handle.h"

namespace tembrix::webview {
namespace {

// Takes ownership of the floating value, so it is freed after printing. Type annotations are off,
// so outer numbers print bare, as 0 or -1, while values inside a variant still show their type, as
// <byte 0x02>.
std::string printed(GVariant* floating) {
  base::variant_ptr value(g_variant_ref_sink(floating));
  base::gchar_ptr text(g_variant_print(value.get(), FALSE));
  return text.get();
}

TEST(NotifyParameters, CarryTheContentTheSenderAndOnlyTheClicksSomeoneHears) {
  const NotificationSender program{"Tembrix", "com.tembrix.desktop"};
  // Rows that leave out urgency and timeout also pin their defaults, byte 1 and -1. The 2 by 1
  // picture needs 2 * 1 * 4 = 8 bytes: with 8 it is sent, with 4 the hint is absent but the rest
  // still goes. The cut-off sequence e2 82 gives a single U+FFFD, not one for each byte.
  const struct {
    const char* what;
    NotificationContent content;
    NotificationSender sender;
    ClickReport clicks;
    std::string want;
  } rows[] = {
      {"a page's notification with every field",
       {.title = "Done",
        .body = "3 tasks <b>ok</b>",
        .icon = "dialog-information",
        .actions = {{"yes", "Yes"}, {"no", "No"}},
        .urgency = Urgency::critical,
        .category = "transfer.complete",
        .silent = true,
        .timeout_ms = 4000},
       program,
       ClickReport::as_default_action,
       "('Tembrix', 0, 'dialog-information', 'Done', '3 tasks <b>ok</b>', ['default', '', 'yes', 'Yes', 'no', 'No'], "
       "{'urgency': <byte 0x02>, 'category': <'transfer.complete'>, 'desktop-entry': <'com.tembrix.desktop'>, "
       "'suppress-sound': <true>}, 4000)"},
      {"nobody listening: no click asked for, empty texts kept",
       {.icon = "com.tembrix.desktop"},
       program,
       ClickReport::off,
       "('Tembrix', 0, 'com.tembrix.desktop', '', '', [], {'urgency': <byte 0x01>, "
       "'desktop-entry': <'com.tembrix.desktop'>}, -1)"},
      {"a picture goes as the image hint; one whose pixels do not make its size does not go",
       {.icon = "com.tembrix.desktop", .image = NotificationImage{{1, 2, 3, 4, 5, 6, 7, 8}, 2, 1}},
       program,
       ClickReport::off,
       "('Tembrix', 0, 'com.tembrix.desktop', '', '', [], {'urgency': <byte 0x01>, "
       "'desktop-entry': <'com.tembrix.desktop'>, 'image-data': <(2, 1, 8, true, 8, 4, [byte 0x01, 0x02, 0x03, "
       "0x04, 0x05, 0x06, 0x07, 0x08])>}, -1)"},
      {"a picture short of its size",
       {.image = NotificationImage{{1, 2, 3, 4}, 2, 1}},
       {"Tembrix", ""},
       ClickReport::off,
       "('Tembrix', 0, '', '', '', [], {'urgency': <byte 0x01>}, -1)"},
      {"bytes that are not UTF-8 become U+FFFD, not a refused call",
       {.title = "a\xff", .body = "\xc3", .actions = {{"x", "\xe2\x82"}}},
       {"Tembrix", ""},
       ClickReport::off,
       "('Tembrix', 0, '', 'a\uFFFD', '\uFFFD', ['x', '\uFFFD'], {'urgency': <byte 0x01>}, -1)"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(printed(notify_parameters(row.content, row.sender, row.clicks)), row.want) << row.what;
}

TEST(BodyForService, EscapedOnlyForAServiceThatReadsMarkup) {
  // Quotes and the two bytes of "é" must come through unchanged even when markup is read; only the
  // three special characters are replaced.
  const struct {
    const char* body;
    bool reads_markup;
    const char* want;
  } rows[] = {
      {"3 < 4 & <b>ok</b> <img src=\"file:///etc/passwd\"/>", true,
       "3 &lt; 4 &amp; &lt;b&gt;ok&lt;/b&gt; &lt;img src=\"file:///etc/passwd\"/&gt;"},
      {"3 < 4 & <b>ok</b>", false, "3 < 4 & <b>ok</b>"},
      {"caf\xc3\xa9 \"quoted\" <", true, "caf\xc3\xa9 \"quoted\" &lt;"},
      {"", true, ""},
  };
  for (const auto& row : rows) EXPECT_EQ(body_for_service(row.body, row.reads_markup), row.want) << row.body;
}

}  // namespace
}  // namespace tembrix::webview
