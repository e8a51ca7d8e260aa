/*
 * Checks the call decoder and the answer encoder against literal texts, and the lookup of embedded
 * pages by path. Calls are given both percent-encoded and as plain JSON, since the decoder copies
 * whatever is not an escape. Refusals are checked by their error text where the stage that refuses
 * matters. The tests share no state, so their order is free.
 */
#include "webview/ipc_envelope.h"

#include <glib.h>
#include <gtest/gtest.h>

#include "base/text.h"
#include "webview/embedded_assets.h"

namespace tembrix::webview {
namespace {

using webview::decode_ipc_call;

TEST(IpcEnvelope, DecodesCalls) {
  auto call = decode_ipc_call("%7B%22cmd%22%3A%22local_activity%22%2C%22args%22%3A%7B%22limit%22%3A5%7D%7D");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->command, "local_activity");
  EXPECT_EQ(call->args.dump(), R"({"limit":5})");
  EXPECT_FALSE(call->raw_bytes);

  // With "bytes" true the decoder never looks for args, so they keep their null default.
  auto bytes = decode_ipc_call(R"({"cmd":"show_notification","bytes":true})");
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes->raw_bytes);
  EXPECT_TRUE(bytes->args.is_null());

  auto no_args = decode_ipc_call(R"({"cmd":"boot_url"})");
  ASSERT_TRUE(no_args);
  EXPECT_TRUE(no_args->args.is_object());

  // The decoder passes args through in whatever JSON type they have; only the outer value must be
  // an object.
  auto array_args = decode_ipc_call(R"({"cmd":"set_pending_count","args":[1]})");
  ASSERT_TRUE(array_args);
  EXPECT_TRUE(array_args->args.is_array());
}

TEST(IpcEnvelope, RejectsMalformedCalls) {
  const char* bad[] = {
      "",                             // empty
      "not json",                     // not JSON
      "%7B",                          // truncated JSON
      "%zz",                          // bad escape
      "%4",                           // truncated escape
      "[1,2]",                        // not an object
      R"({"args":{}})",               // no command
      R"({"cmd":5})",                 // command not a string
      R"({"cmd":""})",                // empty command
      "%7B%22cmd%22%3A%22%FF%22%7D",  // not UTF-8
  };
  // The entries fail at different stages: "%7B" decodes to "{" and fails in the parse, while "%FF"
  // becomes a lone 0xFF byte that the UTF-8 check stops before it.
  for (const char* encoded : bad) {
    auto call = decode_ipc_call(encoded);
    EXPECT_FALSE(call) << encoded;
    if (!call) {
      EXPECT_TRUE(call.error().starts_with("invalid IPC call: ")) << call.error();
    }
  }
  EXPECT_FALSE(decode_ipc_call(std::string(webview::max_ipc_call_bytes + 1, 'a')));
}

// A call within the size bound can still nest arrays a million deep; such a
// call is refused, not copied and walked until the stack runs out.
TEST(IpcEnvelope, RefusesCallsNestedTooDeeply) {
  // Two million brackets stay under the 8 MiB size bound, so it is the nesting check that has to
  // answer.
  const std::size_t depth = 1'000'000;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  // The depth is tried in args and in page, because the limit covers the whole text, even a field
  // whose value would otherwise be ignored.
  for (const std::string& encoded :
       {R"({"cmd":"x","args":{"a":)" + deep + "}}", R"({"cmd":"x","page":)" + deep + "}"}) {
    auto call = decode_ipc_call(encoded);
    ASSERT_FALSE(call);
    EXPECT_EQ(call.error(), "invalid IPC call: nested too deeply");
  }
  // Deep enough for any page's data, braces and brackets in strings not counted.
  std::string fine = "1";
  // The loop adds json_nesting_limit - 2 levels; the args object and the call around it bring the
  // total to exactly the limit, which must still pass. The escaped quote in "s" must not end that
  // string, or the brackets after it would be counted.
  for (std::size_t i = 0; i < base::json_nesting_limit - 2; ++i)
    fine = i % 2 ? "[" + fine + "]" : R"({"k":)" + fine + "}";
  auto call = decode_ipc_call(R"({"cmd":"x","args":{"s":"[[[[{{{{\"[[","d":)" + fine + "}}");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->args.at("s"), "[[[[{{{{\"[[");
}

TEST(IpcEnvelope, EncodesAnswers) {
  EXPECT_EQ(webview::encode_ok(nullptr), R"({"ok":true,"value":null})");
  nlohmann::ordered_json status = {{"alive", false}, {"pid", nullptr}};
  EXPECT_EQ(webview::encode_ok(status), R"({"ok":true,"value":{"alive":false,"pid":null}})");
  EXPECT_EQ(webview::encode_error("Command quit not allowed by ACL"),
            R"({"ok":false,"error":"Command quit not allowed by ACL"})");
  // A lone 0xFF is not UTF-8 and comes out as U+FFFD, the bytes ef bf bd.
  EXPECT_EQ(webview::encode_error("bad \xff byte"), "{\"ok\":false,\"error\":\"bad \xef\xbf\xbd byte\"}");
}

TEST(EmbeddedAssets, ServesOnlyTheBootPageAndItsScript) {
  for (const char* path : {"/", "/index.html", "/main.js"}) EXPECT_TRUE(webview::find_embedded_page(path)) << path;
  // Paths match exactly: case, a trailing slash, a query or ".." each make a different path that
  // is not found.
  for (const char* path : {"", "/bridge.js", "/../main.js", "/index.html/", "/INDEX.HTML", "/main.js?x"})
    EXPECT_FALSE(webview::find_embedded_page(path)) << path;
  auto page = webview::find_embedded_page("/main.js");
  gsize size = 0;
  // The pointer belongs to the GBytes held by page and comes with a length, not a promised
  // terminator, so the text is read through a view of that size.
  const char* text = static_cast<const char*>(g_bytes_get_data(page->bytes.get(), &size));
  // Served decompressed, with the origin written in by the build.
  EXPECT_NE(std::string_view(text, size).find("const BASE_URL = \"https://"), std::string_view::npos);
  EXPECT_TRUE(std::string_view(webview::main_js_csp_source()).starts_with("'sha256-"));
  // 8 characters for the opening quote and "sha256-", 44 for a 32-byte digest in padded base64,
  // and 1 for the closing quote.
  EXPECT_EQ(std::string_view(webview::main_js_csp_source()).size(), 8u + 44u + 1u);
}

TEST(IpcEnvelope, KeepsOnlyWellFormedPageIdentities) {
  const struct {
    const char* encoded;
    const char* page;
  } rows[] = {
      {R"({"cmd":"x","page":"0f3a9c"})", "0f3a9c"},
      {R"({"cmd":"x"})", ""},
      {R"({"cmd":"x","page":5})", ""},
      {R"({"cmd":"x","page":"not hex"})", ""},
      {R"({"cmd":"x","page":"00000000000000000000000000000000000000000000000000000000000000001"})", ""},
  };
  // A malformed identity must not fail the call, only leave page empty. The last row is all hex
  // digits, so its length alone, over max_page_token_chars, rules it out.
  for (const auto& row : rows) {
    auto call = decode_ipc_call(row.encoded);
    ASSERT_TRUE(call) << row.encoded;
    EXPECT_EQ(call->page, row.page) << row.encoded;
  }
}

}  // namespace
}  // namespace tembrix::webview
