#include "scripts/fetch_script.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "scripts/body_text.h"
#include "scripts/proxy_environment.h"
#include "scripts/test_support.h"
#include "testing/fixtures.h"

namespace tembrix::scripts {
namespace {

using namespace std::chrono_literals;
using scripts::fetch_script;
using scripts::FetchOptions;
using scripts::refused_http_text;
using scripts::ScriptServer;
using testing::ScopedEnv;

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST(ResolveScriptAddress, PathsJoinTheBaseAndOnlyLowerCaseHttpIsRefused) {
  struct Case {
    const char* url;
    const char* base;
    const char* expected;  // nullptr: refused
  } cases[] = {
      {"http://example.com/install.sh", "https://tembrix.com", nullptr},
      {"http://", "https://tembrix.com", nullptr},
      {"HTTP://example.com/x", "https://tembrix.com", "https://tembrix.com/HTTP://example.com/x"},
      {"Http://x", "https://tembrix.com", "https://tembrix.com/Http://x"},
      {"https://other.example/a.sh", "https://tembrix.com", "https://other.example/a.sh"},
      {"https://", "https://tembrix.com", "https://"},
      {"/install.sh", "https://tembrix.com", "https://tembrix.com/install.sh"},
      {"install.sh", "https://tembrix.com", "https://tembrix.com/install.sh"},
      {"", "https://tembrix.com", "https://tembrix.com/"},
      {"/install.sh", "https://tembrix.com/", "https://tembrix.com//install.sh"},
      {"/install.sh", "http://plain.example", "http://plain.example/install.sh"},
      {"a b", "", "/a b"},
  };
  for (const auto& c : cases) {
    auto address = scripts::resolve_script_address(c.url, c.base);
    if (!c.expected) {
      ASSERT_FALSE(address) << c.url;
      EXPECT_EQ(address.error(), "refusing to fetch script over http");
    } else {
      ASSERT_TRUE(address) << c.url;
      EXPECT_EQ(*address, c.expected) << c.url;
    }
  }
}

TEST(PlainHttpRefused, OnlyLoopbackHostsMaySkipTls) {
  struct Case {
    const char* scheme;
    const char* host;
    bool refused;
  } cases[] = {
      {"https", "example.com", false},
      {"http", "example.com", true},
      {"HTTP", "example.com", true},
      {"http", "localhost", false},
      {"http", "LocalHost", false},
      {"http", "127.0.0.1", false},
      {"http", "127.255.3.9", false},
      {"http", "[::1]", false},
      {"http", "[0:0:0:0:0:0:0:1]", false},
      {"http", "localhost.example.com", true},
      {"http", "127.0.0.1.example.com", true},
      {"http", "127.0.0.1.5", true},
      {"http", "127.0.0.", true},
      {"http", "127.0.0.+1", true},
      {"http", "128.0.0.1", true},
      {"http", "127.0.0.256", true},
      {"http", "127.1", true},
      {"http", "0177.0.0.1", true},
      {"http", "0x7f.0.0.1", true},
      {"http", "[::ffff:127.0.0.1]", true},
      {"http", "[::2]", true},
      {"http", "::1", true},
      {"http", "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(scripts::plain_http_refused(c.scheme, c.host), c.refused) << c.scheme << "://" << c.host;
}

TEST(ChooseProxy, SchemeVariableThenAllProxyLowerCaseFirst) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* scheme;
    Env env;
    const char* proxy;
    const char* no_proxy;
  } cases[] = {
      {"https", {}, "", ""},
      {"https", {{"HTTPS_PROXY", "http://upper:1"}}, "http://upper:1", ""},
      {"https", {{"HTTPS_PROXY", "http://upper:1"}, {"https_proxy", "http://lower:1"}}, "http://lower:1", ""},
      {"https", {{"HTTP_PROXY", "http://plain:1"}}, "", ""},
      {"https", {{"ALL_PROXY", "socks5://all:1"}}, "socks5://all:1", ""},
      {"https", {{"ALL_PROXY", "socks5://all:1"}, {"HTTPS_PROXY", "http://s:1"}}, "http://s:1", ""},
      {"https", {{"https_proxy", ""}, {"ALL_PROXY", "http://all:1"}}, "http://all:1", ""},
      {"http", {{"HTTP_PROXY", "http://plain:1"}, {"HTTPS_PROXY", "http://s:1"}}, "http://plain:1", ""},
      {"http", {{"http_proxy", "http://lower:1"}}, "http://lower:1", ""},
      {"http", {{"NO_PROXY", "localhost,.internal"}}, "", "localhost,.internal"},
      {"http", {{"NO_PROXY", "a"}, {"no_proxy", "b"}}, "", "b"},
  };
  for (const auto& c : cases) {
    auto choice = scripts::choose_proxy(c.scheme, [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(choice.proxy, c.proxy) << c.scheme;
    EXPECT_EQ(choice.no_proxy, c.no_proxy) << c.scheme;
  }
}

TEST(BodyText, CharsetParameterDecidesTheDecoding) {
  struct CharsetCase {
    const char* content_type;
    const char* charset;
  } charsets[] = {
      {"text/plain", ""},
      {"", ""},
      {"text/plain; charset=ISO-8859-1", "iso-8859-1"},
      {"text/plain;charset=\"UTF-8\"", "utf-8"},
      {"text/plain; format=flowed; Charset = latin1 ", "latin1"},
      {"text/plain; notcharset=x", ""},
  };
  for (const auto& c : charsets) EXPECT_EQ(scripts::charset_of(c.content_type), c.charset) << c.content_type;

  struct DecodeCase {
    std::string body;
    const char* charset;
    std::string expected;
  } decodes[] = {
      {"caf\xE9 \xFC", "iso-8859-1", "caf\u00E9 \u00FC"},
      {"caf\xE9", "latin1", "caf\u00E9"},
      {"plain \xE9", "us-ascii", "plain \u00E9"},
      {"caf\xC3\xA9", "", "caf\u00E9"},
      {"ok\xFF\xFE"
       "end",
       "", "ok\uFFFD\uFFFDend"},
      {"ok\xFF", "utf-8", "ok\uFFFD"},
      {"\x80 euro", "windows-1252", "\u20AC euro"},
      {std::string("h\0i\0", 4), "utf-16le", "hi"},
      {"\x82\xA0\xFF", "shift_jis", "\u3042\uFFFD"},
      {"ok\xFF", "x-no-such-charset", "ok\uFFFD"},
  };
  for (const auto& c : decodes) EXPECT_EQ(scripts::decode_body(c.body, c.charset), c.expected) << c.charset;
}

// Downloads from a real HTTPS origin on loopback, trusted through a throwaway
// certificate.
class FetchScript : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = ScriptServer::start().release(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "node or openssl missing";
    base_url_ = std::make_unique<ScopedEnv>("TEMBRIX_BASE_URL", server_->https_origin());
  }

  FetchOptions trusted(std::chrono::milliseconds limit = 10s) const {
    FetchOptions options;
    options.time_limit = limit;
    options.extra_ca_pem = server_->cert_pem();
    options.extra_ca_host = "127.0.0.1";
    return options;
  }
  int counter(const char* route) const {
    auto count = fetch_script(route, trusted());
    EXPECT_TRUE(count) << count.error();
    return count ? std::stoi(*count) : -1;
  }

  static ScriptServer* server_;
  scripts::NoProxyEnvironment no_proxy_;
  std::unique_ptr<ScopedEnv> base_url_;
};

ScriptServer* FetchScript::server_ = nullptr;

TEST_F(FetchScript, SendsTheFixedHeadersAndReturnsTheBody) {
  auto script = fetch_script("/script.sh", trusted());
  ASSERT_TRUE(script) << script.error();
  EXPECT_EQ(*script, "echo hello\n");
  EXPECT_EQ(fetch_script("script.sh", trusted()).value_or(""), "echo hello\n");

  auto headers = fetch_script("/headers", trusted());
  ASSERT_TRUE(headers) << headers.error();
  const auto seen = nlohmann::json::parse(*headers);
  EXPECT_EQ(seen["ua"], scripts::script_user_agent);
  EXPECT_EQ(std::string(scripts::script_user_agent).size(), 135u);
  EXPECT_EQ(seen["accept"], "text/plain, text/x-shellscript, application/octet-stream, */*");
}

TEST_F(FetchScript, RefusesHttpArgumentsWithoutAnyRequest) {
  const int before = counter("/requests");
  auto refused = fetch_script(server_->http_origin() + "/plain.sh", trusted());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), refused_http_text);
  EXPECT_EQ(counter("/requests"), before + 1) << "only the counting request reached the server";
}

TEST_F(FetchScript, FailingStatusNamesCodeAndAddress) {
  auto missing = fetch_script("/missing.sh", trusted());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "fetch script status: HTTP status client error (404 Not Found) for url (" +
                                 server_->https_origin() + "/missing.sh)");

  auto capitals = fetch_script("HTTP://x", trusted());
  ASSERT_FALSE(capitals);
  EXPECT_EQ(capitals.error(), "fetch script status: HTTP status client error (404 Not Found) for url (" +
                                  server_->https_origin() + "/HTTP://x)");
}

TEST_F(FetchScript, FollowsUpToTenRedirects) {
  for (const char* route : {"/redirect/1", "/redirect/10", "/redirect-stalled-body"}) {
    // The default budget: eleven TLS connections under a sanitizer on a loaded
    // machine can take seconds. A redirect whose body never ends still fails
    // (at the limit) if the body were waited for.
    auto followed = fetch_script(route, trusted());
    ASSERT_TRUE(followed) << route << ": " << followed.error();
    EXPECT_NE(followed->find("arrived"), std::string::npos);
  }
  auto too_many = fetch_script("/redirect/11", trusted());
  ASSERT_FALSE(too_many);
  EXPECT_TRUE(starts_with(too_many.error(), "fetch script: ")) << too_many.error();
  EXPECT_NE(too_many.error().find("redirects"), std::string::npos) << too_many.error();
}

TEST_F(FetchScript, PlainHttpOnlyOnLoopbackEvenAfterRedirects) {
  auto loopback = fetch_script("/to-loopback-http", trusted());
  ASSERT_TRUE(loopback) << loopback.error();
  EXPECT_EQ(*loopback, "echo plain\n");

  auto remote = fetch_script("/to-remote-http", trusted());
  ASSERT_FALSE(remote);
  EXPECT_EQ(remote.error(), refused_http_text);

  {
    ScopedEnv base("TEMBRIX_BASE_URL", server_->http_origin());
    auto plain = fetch_script("/plain.sh", trusted());
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(*plain, "echo plain\n");
  }
  {
    // Refused before any name is looked up.
    ScopedEnv base("TEMBRIX_BASE_URL", "http://tembrix-test.invalid");
    auto plain = fetch_script("/install.sh", trusted());
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error(), refused_http_text);
  }
  {
    // An address without a scheme is not guessed to be http.
    ScopedEnv base("TEMBRIX_BASE_URL", "tembrix-test.invalid");
    auto bare = fetch_script("/install.sh", trusted());
    ASSERT_FALSE(bare);
    EXPECT_TRUE(starts_with(bare.error(), "fetch script: ")) << bare.error();
  }
}

TEST_F(FetchScript, TimeLimitBeforeHeadersFailsTheRequestAndInsideTheBodyTheRead) {
  auto headers = fetch_script("/stall-headers", trusted(1s));
  ASSERT_FALSE(headers);
  EXPECT_TRUE(starts_with(headers.error(), "fetch script: ")) << headers.error();

  auto body = fetch_script("/stall-body", trusted(1s));
  ASSERT_FALSE(body);
  EXPECT_TRUE(starts_with(body.error(), "read script body: ")) << body.error();
}

TEST_F(FetchScript, ABodyThatEndsWithTheConnectionMustEndWithTls) {
  auto whole = fetch_script("/until-close", trusted());
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(*whole, "echo part\n");

  // Without the TLS close, the end of the connection is not the end of the
  // script: a cut-off command line could run as something else.
  auto cut = fetch_script("/cut-until-close", trusted());
  ASSERT_FALSE(cut) << *cut;
  EXPECT_TRUE(starts_with(cut.error(), "read script body: ")) << cut.error();
}

TEST_F(FetchScript, DecodesByTheDeclaredCharset) {
  auto latin1 = fetch_script("/latin1", trusted());
  ASSERT_TRUE(latin1) << latin1.error();
  EXPECT_EQ(*latin1, "caf\u00E9 \u00FC");

  auto invalid = fetch_script("/bad-utf8", trusted());
  ASSERT_TRUE(invalid) << invalid.error();
  EXPECT_EQ(*invalid, "ok\uFFFD\uFFFDend");
}

TEST_F(FetchScript, VerifiesTheServerCertificate) {
  FetchOptions system_store_only;
  system_store_only.time_limit = 10s;
  auto untrusted = fetch_script("/script.sh", system_store_only);
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(starts_with(untrusted.error(), "fetch script: ")) << untrusted.error();

  FetchOptions garbage = trusted();
  garbage.extra_ca_pem = "not a certificate";
  auto unbuilt = fetch_script("/script.sh", garbage);
  ASSERT_FALSE(unbuilt);
  EXPECT_TRUE(starts_with(unbuilt.error(), "build http client: ")) << unbuilt.error();

  auto empty = fetch_script("https://", trusted());
  ASSERT_FALSE(empty);
  EXPECT_TRUE(starts_with(empty.error(), "fetch script: ")) << empty.error();
}

TEST_F(FetchScript, TheExtraCertificateIsTrustedForItsHostAlone) {
  // The certificate names both; it is trusted for one of them only.
  FetchOptions for_localhost = trusted();
  for_localhost.extra_ca_host = "LocalHost";
  const std::string port = std::to_string(server_->https_port());
  auto named = fetch_script("https://localhost:" + port + "/script.sh", for_localhost);
  ASSERT_TRUE(named) << named.error();
  EXPECT_EQ(*named, "echo hello\n");

  auto other = fetch_script("https://127.0.0.1:" + port + "/script.sh", for_localhost);
  ASSERT_FALSE(other);
  EXPECT_TRUE(starts_with(other.error(), "fetch script: ")) << other.error();

  // Nor after a redirect from the trusted host to the other one.
  auto redirected = fetch_script("https://localhost:" + port + "/redirect/1", for_localhost);
  ASSERT_FALSE(redirected);
  EXPECT_TRUE(starts_with(redirected.error(), "fetch script: ")) << redirected.error();
}

TEST_F(FetchScript, RefusesACertificateForAnotherName) {
  auto other = ScriptServer::start("DNS:other.invalid");
  ASSERT_TRUE(other);
  ScopedEnv base("TEMBRIX_BASE_URL", other->https_origin());
  FetchOptions options;
  options.extra_ca_pem = other->cert_pem();
  options.extra_ca_host = "127.0.0.1";
  auto mismatch = fetch_script("/script.sh", options);
  ASSERT_FALSE(mismatch);
  EXPECT_TRUE(starts_with(mismatch.error(), "fetch script: ")) << mismatch.error();
}

TEST_F(FetchScript, UpperCaseProxyVariablesAreHonoured) {
  const int before = counter("/connects");
  {
    ScopedEnv proxy("HTTPS_PROXY", server_->http_origin());
    auto proxied = fetch_script("/script.sh", trusted());
    ASSERT_FALSE(proxied) << "the stand-in proxy refuses every tunnel";
    EXPECT_TRUE(starts_with(proxied.error(), "fetch script: ")) << proxied.error();
    ScopedEnv bypass("NO_PROXY", "127.0.0.1");
    auto direct = fetch_script("/script.sh", trusted());
    EXPECT_TRUE(direct) << direct.error();
  }
  EXPECT_EQ(counter("/connects"), before + 1);
}

TEST_F(FetchScript, PlainHttpOnLoopbackNeverGoesThroughAProxy) {
  ScopedEnv base("TEMBRIX_BASE_URL", server_->http_origin());
  // A proxy elsewhere would carry the script in the clear, and its own
  // loopback is not this machine's; here one that takes no connections.
  for (const char* variable : {"HTTP_PROXY", "http_proxy", "ALL_PROXY"}) {
    ScopedEnv proxy(variable, "http://127.0.0.1:1");
    auto plain = fetch_script("/plain.sh", trusted());
    ASSERT_TRUE(plain) << variable << ": " << plain.error();
    EXPECT_EQ(*plain, "echo plain\n");
  }
}

TEST_F(FetchScript, CredentialsInTheAddressStayOutOfTheError) {
  const std::string port = std::to_string(server_->https_port());
  struct Case {
    std::string base;
    const char* prefix;
  } cases[] = {
      {"https://user:s3cret@127.0.0.1:" + port, "fetch script status: "},
      {"https://user:s3cret@bad host", "fetch script: "},
  };
  for (const auto& c : cases) {
    ScopedEnv base("TEMBRIX_BASE_URL", c.base);
    auto failed = fetch_script("/missing.sh", trusted());
    ASSERT_FALSE(failed) << c.base;
    EXPECT_TRUE(starts_with(failed.error(), c.prefix)) << failed.error();
    EXPECT_EQ(failed.error().find("s3cret"), std::string::npos) << failed.error();
  }
}

TEST_F(FetchScript, ProxyCredentialsStayOutOfTheError) {
  for (const char* proxy : {"user:s3cret@bad host:1", "http://user:s3cret@bad host:1", "ftp://user:s3cret@127.0.0.1:1",
                            "http://user:s3cret@127.0.0.1:1"}) {
    ScopedEnv variable("HTTPS_PROXY", proxy);
    auto failed = fetch_script("/script.sh", trusted());
    ASSERT_FALSE(failed) << proxy;
    EXPECT_TRUE(starts_with(failed.error(), "fetch script: ")) << failed.error();
    EXPECT_EQ(failed.error().find("s3cret"), std::string::npos) << failed.error();
  }
}

}  // namespace
}  // namespace tembrix::scripts
