#include "bridge/access_rules.h"

#include <gtest/gtest.h>

namespace tembrix::bridge {
namespace {

using bridge::AccessRules;
using bridge::Context;

TEST(ParseOrigin, AcceptsOriginsAndAddresses) {
  struct Row {
    const char* text;
    std::optional<bridge::Origin> want;
  } rows[] = {
      {"https://tembrix.com", bridge::Origin{"https", "tembrix.com", -1}},
      {"HTTPS://Tembrix.COM:8443/path?q#f", bridge::Origin{"https", "tembrix.com", 8443}},
      {"tembrix://app", bridge::Origin{"tembrix", "app", -1}},
      {"http://[::1]:3000", bridge::Origin{"http", "[::1]", 3000}},
      {"null", std::nullopt},
      {"", std::nullopt},
      {"https://", std::nullopt},
      {"https://user@tembrix.com", std::nullopt},
      {"https://tembrix.com:", std::nullopt},
      {"https://tembrix.com:99999", std::nullopt},
      {"https://tembrix.com:80a", std::nullopt},
      {"https://tem brix.com", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(bridge::parse_origin(row.text), row.want) << row.text;
}

TEST(AccessRules, OnlyEmbeddedOriginAndSubdomainsHaveRights) {
  const auto rules = AccessRules::for_origin("https://tembrix.com");
  struct Row {
    const char* origin;
    std::optional<Context> want;
  } rows[] = {
      {"tembrix://app", Context::embedded},
      {"https://tembrix.com", Context::product_origin},
      {"https://tembrix.com:443", Context::product_origin},
      {"https://app.tembrix.com", Context::product_subdomain},
      {"https://a.b.tembrix.com", Context::product_subdomain},
      // Look-alikes, plain HTTP, other ports, other schemes.
      {"https://tembrix.com.evil.test", std::nullopt},
      {"https://eviltembrix.com", std::nullopt},
      {"https://.tembrix.com", std::nullopt},
      {"http://tembrix.com", std::nullopt},
      {"http://app.tembrix.com", std::nullopt},
      {"https://tembrix.com:8443", std::nullopt},
      {"https://app.tembrix.com:8443", std::nullopt},
      {"tembrix://evil", std::nullopt},
      {"tembrix://localhost", std::nullopt},
      {"tembrix-ipc://localhost", std::nullopt},
      {"wss://tembrix.com", std::nullopt},
      {"file://", std::nullopt},
      {"null", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(rules.context_of(row.origin), row.want) << row.origin;
}

TEST(AccessRules, OriginWithPortKeepsThatPortForSubdomains) {
  const auto rules = AccessRules::for_origin("https://localhost:8443");
  EXPECT_EQ(rules.context_of("https://localhost:8443"), Context::product_origin);
  EXPECT_EQ(rules.context_of("https://sub.localhost:8443"), Context::product_subdomain);
  EXPECT_EQ(rules.context_of("https://localhost:8444"), std::nullopt);
  EXPECT_EQ(rules.context_of("https://localhost"), std::nullopt);
}

TEST(AccessRules, ChecksCommandAndWindow) {
  const auto rules = AccessRules::for_origin("https://tembrix.com");
  EXPECT_TRUE(rules.allows("run_remote_script_admin", "main", "tembrix://app"));
  EXPECT_TRUE(rules.allows("quit_app", "main", "https://tembrix.com"));
  EXPECT_TRUE(rules.allows("event.listen", "main", "https://x.tembrix.com"));
  EXPECT_FALSE(rules.allows("event.listen", "main", "https://evil.test"));
  EXPECT_FALSE(rules.allows("quit", "main", "tembrix://app"));
  EXPECT_FALSE(rules.allows("Daemon_status", "main", "tembrix://app"));
  EXPECT_FALSE(rules.allows("daemon_status", "other", "tembrix://app"));
  EXPECT_FALSE(rules.allows("shell.execute", "main", "tembrix://app"));
}

TEST(ShellOpen, FollowsTheAddressRule) {
  struct Row {
    const char* address;
    bool want;
  } rows[] = {
      {"https://tembrix.com/docs", true},
      {"http://example.org", true},
      {"mailto:support@tembrix.com", true},
      {"tel:+49123", false},  // "+" is no word character
      {"tel:0049123", true},
      {"https://a", false},  // needs a character after the word
      {"https://ab", true},
      {"https:///x", false},
      {"https://a\nb", false},
      {"ftp://example.org", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"HTTPS://example.org", false},
      {"https://\xc3\xa9t\xc3\xa9.example", true},  // a letter of another script is a word character
      {"https://\xc2\xa0x", false},                 // a no-break space is not
      {"https://\xe2\x80\x94x", false},             // nor an em dash
      {"https://\xff\xfex", false},                 // nor bytes that are not UTF-8
      {"", false},
  };
  for (const auto& row : rows) EXPECT_EQ(bridge::shell_open_allowed(row.address), row.want) << row.address;
}

}  // namespace
}  // namespace tembrix::bridge
