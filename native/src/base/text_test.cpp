#include "base/text.h"

#include <gtest/gtest.h>

#include "base/process.h"

namespace tembrix::base {
namespace {

TEST(JsStringLiteral, EscapesQuotesBackslashesAndControls) {
  struct Row {
    std::string in, out;
  } rows[] = {
      {"", R"("")"},
      {"tembrix://app/", R"("tembrix://app/")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {"line\nfeed\ttab\r", R"("line\nfeed\ttab\r")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x1b", R"("\u001b")"},
      {"</script>", R"("</script>")"},
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
  };
  for (const auto& row : rows) EXPECT_EQ(base::js_string_literal(row.in), row.out) << row.in;
}

TEST(LossyUtf8, ReplacesInvalidSequences) {
  EXPECT_EQ(base::lossy_utf8("plain"), "plain");
  EXPECT_EQ(base::lossy_utf8("a\xff"
                             "b"),
            "a\xef\xbf\xbd"
            "b");
  EXPECT_EQ(base::lossy_utf8(std::string("\0z", 2)), std::string("\0z", 2));
  EXPECT_FALSE(base::is_valid_utf8("\xc3"));
}

TEST(Trim, StripsAsciiWhiteSpace) {
  EXPECT_EQ(base::trim("  12\n"), "12");
  EXPECT_EQ(base::trim("\t \n"), "");
  EXPECT_EQ(base::trim("a b"), "a b");
}

}  // namespace

namespace {

TEST(LossyUtf8, FollowsMaximalSubpartRule) {
  struct Row {
    std::string in, out;
  } rows[] = {
      {"\xf0\x9f\x98", "\xef\xbf\xbd"},  // truncated 4-byte sequence: one U+FFFD
      {"\xf0\x9f\x98z", "\xef\xbf\xbdz"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate: each byte replaced
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
  };
  for (const auto& row : rows) EXPECT_EQ(base::lossy_utf8(row.in), row.out);
}

TEST(ShellQuote, OneWordThatShellReadsBackUnchanged) {
  struct Row {
    std::string text, quoted;
  } rows[] = {
      {"it's", R"('it'\''s')"}, {"", "''"}, {"a b\nc", "'a b\nc'"}, {"$HOME `id` \\ \"", "'$HOME `id` \\ \"'"},
      {"''", R"(''\'''\''')"},
  };
  for (const auto& row : rows) {
    const std::string quoted = base::shell_quote(row.text);
    EXPECT_EQ(quoted, row.quoted);
    auto shell = base::run_and_wait(
        {.argv = {"/bin/sh", "-c", "printf '%s|' " + quoted + "; printf '%s' \"$#\"", "sh"}, .out = base::Stdio::pipe});
    ASSERT_TRUE(shell.has_value());
    EXPECT_EQ(shell->out, row.text + "|0") << quoted;
  }
}

TEST(JsonNestingBeyond, NamesTheBracketThatOpensOneLevelTooMany) {
  struct Row {
    std::string text;
    size_t limit;
    std::optional<size_t> beyond;
  } rows[] = {
      {"[[1]]", 2, std::nullopt},
      {"[[[1]]]", 2, 2},
      {R"({"a":{"b":[]}})", 2, 10},
      {"[][][]", 1, std::nullopt},                 // siblings, not nesting
      {R"(["[[[[", "\"[[[["])", 1, std::nullopt},  // brackets in strings, past an escaped quote
      {R"(["\\", [[]]])", 2, 8},                   // an escaped backslash ends before the quote that closes
      {"]]]][[", 1, 5},                            // stray closers count for nothing
      {"", 0, std::nullopt},
      {std::string("[1]\0[[[[", 8), 1, std::nullopt},  // the parser stops at a NUL, and so does the count
  };
  for (const auto& row : rows) EXPECT_EQ(json_nesting_beyond(row.text, row.limit), row.beyond) << row.text;
  const std::string deep = std::string(1'000'000, '[');
  EXPECT_EQ(json_nesting_beyond(deep), json_nesting_limit);
}

}  // namespace
}  // namespace tembrix::base
