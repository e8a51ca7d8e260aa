#include "scripts/script_log.h"

#include <gtest/gtest.h>

namespace tembrix::scripts {
namespace {

TEST(ScriptLog, AddressesLoseTheirQueriesFragmentsAndCredentials) {
  struct Case {
    std::string_view text, expected;
  };
  for (const auto& c : {
           Case{"", ""},
           Case{"no address here ? # at all", "no address here ? # at all"},
           Case{"https://tembrix.com/install.sh", "https://tembrix.com/install.sh"},
           Case{"https://tembrix.com/install.sh?code=abc123", "https://tembrix.com/install.sh"},
           Case{"https://tembrix.com/x#token=abc", "https://tembrix.com/x"},
           Case{"fetch script: GET https://h/a?code=1 answered 404 Not Found",
                "fetch script: GET https://h/a answered 404 Not Found"},
           Case{"redirect from 'https://h/a?c=1' to \"https://i/b?d=2\"",
                "redirect from 'https://h/a' to \"https://i/b\""},
           Case{"two https://a/?x=1\nhttp://b/?y=2 lines", "two https://a/\nhttp://b/ lines"},
           Case{"ends in https://a/b?", "ends in https://a/b"},
           Case{"https://user:pa55@staging.example/install.sh?c=1", "https://staging.example/install.sh"},
           Case{"url (https://a:b@h:8443/x@y)", "url (https://h:8443/x@y)"},
           Case{"mail me@h or https://h/me@x", "mail me@h or https://h/me@x"},
       })
    EXPECT_EQ(scripts::without_address_queries(c.text), c.expected) << c.text;
  EXPECT_EQ(scripts::address_without_query("/install.sh?code=abc"), "/install.sh");
  EXPECT_EQ(scripts::address_without_query("/install.sh#k"), "/install.sh");
  EXPECT_EQ(scripts::address_without_query("/install.sh"), "/install.sh");
  EXPECT_EQ(scripts::address_without_query("https://u:secret@h/install.sh#k"), "https://h/install.sh");
}

TEST(ScriptLog, OutcomeTellsStatusAndSizesButNoOutputOrValues) {
  scripts::RunScriptResult ran{3, "sk-live-secret printed by the script\n", "oops\n"};
  EXPECT_EQ(scripts::script_outcome_line("as the user", "/install.sh?code=abc", 2, ran),
            "script run as the user, from /install.sh with 2 variables: exit status 3, 37 bytes of output and 5 of "
            "errors");
  EXPECT_EQ(scripts::script_outcome_line("as administrator", "https://h/uninstall.sh", 1,
                                         std::unexpected(std::string("spawn bash: No such file or directory"))),
            "script run as administrator, from https://h/uninstall.sh with 1 variable: could not run: spawn bash: No "
            "such file or directory");
}

}  // namespace
}  // namespace tembrix::scripts
