/*
 * Checks the parser against a table of argument lists, each with either the expected result or the
 * exact error text, and then checks the wording of the printed texts. A new option needs rows in
 * the table and, if help shows it, an entry in the list of option lines.
 */
#include "main/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tembrix::main {
namespace {

struct Case {
  // Views of string literals, which outlive the table.
  std::vector<std::string_view> arguments;
  std::optional<CommandLine> expected;  // std::nullopt: a usage error
  // Compared only when expected is empty; the default lets rows that parse leave it out.
  std::string error = {};
};

// One loop serves both kinds of row, and expected decides which checks apply.
TEST(CommandLine, ParsesEveryKnownShapeAndRejectsTheRest) {
  const std::vector<Case> cases = {
      {{}, CommandLine{}},
      {{"--hidden"}, CommandLine{StartRequest::run, true}},
      {{"--hidden", "--hidden"}, CommandLine{StartRequest::run, true}},
      {{"--help"}, CommandLine{StartRequest::show_help}},
      {{"-h"}, CommandLine{StartRequest::show_help}},
      {{"--version"}, CommandLine{StartRequest::show_version}},
      {{"--version", "--help"}, CommandLine{StartRequest::show_version}},
      {{"--help", "--version"}, CommandLine{StartRequest::show_help}},
      {{"--hidden", "--help"}, CommandLine{StartRequest::show_help, true}},
      {{"--"}, CommandLine{}},
      {{"--hidden", "--"}, CommandLine{StartRequest::run, true}},
      // A wrong word anywhere wins over --help: nothing was asked for in full.
      {{"--frobnicate"}, std::nullopt, "unrecognized option '--frobnicate'"},
      {{"--help", "--frobnicate"}, std::nullopt, "unrecognized option '--frobnicate'"},
      {{"--hide"}, std::nullopt, "unrecognized option '--hide'"},
      {{"--HIDDEN"}, std::nullopt, "unrecognized option '--HIDDEN'"},
      {{"-x"}, std::nullopt, "invalid option -- 'x'"},
      {{"-hx"}, std::nullopt, "invalid option -- 'h'"},
      {{"--hidden=yes"}, std::nullopt, "option '--hidden' doesn't allow an argument"},
      {{"--version=2"}, std::nullopt, "option '--version' doesn't allow an argument"},
      {{"tembrix://dashboard"}, std::nullopt, "unexpected argument 'tembrix://dashboard'"},
      {{"-"}, std::nullopt, "unexpected argument '-'"},
      {{"--", "--hidden"}, std::nullopt, "unexpected argument '--hidden'"},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Joins the row's words into a label, so a failure tells which row it came from.
    for (auto a : c.arguments) shown += std::string(a) + " ";
    const auto line = parse_command_line(c.arguments);
    if (c.expected) {
      // An ASSERT, because the next checks read the result, which must hold a value. It ends the
      // whole test, so rows after a failing one are not tried.
      ASSERT_TRUE(line) << shown << line.error();
      EXPECT_EQ(line->request, c.expected->request) << shown;
      // Checked for help and version rows too: "--hidden --help" must keep hidden set although
      // help was asked for.
      EXPECT_EQ(line->hidden, c.expected->hidden) << shown;
    } else {
      // Here too the ASSERT comes first, since error() may be read only when there is no value.
      ASSERT_FALSE(line) << shown;
      EXPECT_EQ(line.error(), c.error) << shown;
    }
  }
}

// help2man builds the manual page from these: a "Usage:" line, option lines
// that start with a dash, and a first version line ending in the number.
TEST(CommandLine, TextsHaveTheShapeManualPageToolsRead) {
  const std::string help = help_text();
  EXPECT_TRUE(help.starts_with("Usage: tembrix-desktop [OPTION]...\n")) << help;
  // The leading newline ties each option to the start of a line with its exact indent, and the
  // trailing space ends the name, so a longer option can't match.
  for (const char* option : {"\n      --hidden ", "\n  -h, --help ", "\n      --version "})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  // Compares the whole text, so a change of product name or version has to be made here as well.
  EXPECT_EQ(version_text(), "tembrix-desktop (Tembrix) 0.1.0\n");
  EXPECT_EQ(usage_error_text("unrecognized option '--x'"),
            "tembrix-desktop: unrecognized option '--x'\nTry 'tembrix-desktop --help' for more information.\n");
}

}  // namespace
}  // namespace tembrix::main
