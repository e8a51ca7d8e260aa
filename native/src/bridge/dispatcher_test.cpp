// The dispatcher's decisions without a window: for every kind of caller and
// every kind of call, the exact answer the page would read and whether it may
// read it at all.

#include "bridge/dispatcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/main_loop.h"
#include "webview/ipc_envelope.h"

namespace tembrix::bridge {
namespace {

using bridge::json;

// What reached the caller: the envelope as the transport sends it.
struct Sent {
  std::string body;
  bool readable = false;
  bool operator==(const Sent&) const = default;
};

class RecordingReply final : public bridge::Reply {
 public:
  explicit RecordingReply(std::vector<Sent>& sent) : sent_(sent) {}
  void resolve(const json& value, bool readable) override { sent_.push_back({webview::encode_ok(value), readable}); }
  void reject(const std::string& message, bool readable) override {
    sent_.push_back({webview::encode_error(message), readable});
  }

 private:
  std::vector<Sent>& sent_;
};

// Three granted commands: one immediate, one in the background with a decoded
// argument. "boot_url" is granted but left out of this table.
bridge::CommandTable test_table() {
  bridge::CommandTable table;
  table.add("daemon_status", bridge::no_args(bridge::Runs::immediate, [] { return bridge::Answer(json("now")); }));
  table.add("local_activity",
            bridge::Command{bridge::Runs::background,
                            [](const bridge::Invocation& call) -> std::expected<bridge::Work, std::string> {
                              auto limit = bridge::optional_u32(call, "limit");
                              if (!limit) return std::unexpected(limit.error());
                              return bridge::Work([limit = *limit] { return bridge::Answer(json(limit.value_or(0))); });
                            }});
  return table;
}

std::string encoded_call(const std::string& call) {
  std::string encoded;
  for (unsigned char c : call) {
    static constexpr char hex[] = "0123456789ABCDEF";
    encoded += '%';
    encoded += hex[c >> 4];
    encoded += hex[c & 15];
  }
  return encoded;
}

Sent rejected(const std::string& message, bool grant) { return {webview::encode_error(message), grant}; }
Sent resolved(const json& value) { return {webview::encode_ok(value), true}; }

TEST(Dispatcher, AnswersEveryCallerAndCallKindExactly) {
  const auto table = test_table();
  const bridge::Dispatcher dispatcher(bridge::AccessRules::for_origin("https://tembrix.com"), table);

  struct Caller {
    const char* origin;
    bool has_rights;
  } callers[] = {
      {"tembrix://app", true},              // the embedded pages
      {"https://tembrix.com", true},        // the product origin
      {"https://app.tembrix.com", true},    // one of its subdomains
      {"https://evil.test", false},         // any other page
      {"https://tembrix.com:8443", false},  // the product host on another port
      {"null", false},                      // a sandboxed frame
      {"", false},                          // a form, image or navigation: no Origin at all
  };
  const char* not_allowed = "Command quit not allowed by ACL";
  struct Call {
    const char* what;
    std::optional<std::string> text;
    Sent with_rights;
    Sent without_rights;
  } calls[] = {
      {"no call", std::nullopt, rejected("invalid IPC call: no call", true),
       rejected("invalid IPC call: no call", false)},
      {"a broken escape", "%zz", rejected("invalid IPC call: bad percent escape", true),
       rejected("invalid IPC call: bad percent escape", false)},
      {"not an object", encoded_call("[1]"), rejected("invalid IPC call: not a JSON object", true),
       rejected("invalid IPC call: not a JSON object", false)},
      {"a command nobody granted", encoded_call(R"({"cmd":"quit"})"), rejected(not_allowed, true),
       rejected(not_allowed, false)},
      {"a granted command the table lacks", encoded_call(R"({"cmd":"boot_url"})"),
       rejected("Command boot_url not found", true), rejected("Command boot_url not allowed by ACL", false)},
      {"arguments that do not decode", encoded_call(R"({"cmd":"local_activity","args":{"limit":-1}})"),
       rejected("invalid args `limit` for command `local_activity`: invalid value: number -1, expected an unsigned "
                "32-bit integer",
                true),
       rejected("Command local_activity not allowed by ACL", false)},
      {"an immediate command", encoded_call(R"({"cmd":"daemon_status"})"), resolved("now"),
       rejected("Command daemon_status not allowed by ACL", false)},
      {"a background command", encoded_call(R"({"cmd":"local_activity","args":{"limit":7}})"), resolved(7),
       rejected("Command local_activity not allowed by ACL", false)},
      // Decoding a large call costs the UI thread; only callers with rights
      // are worth it.
      {"a large call", R"({"cmd":"local_activity","args":{"pad":")" + std::string(128 * 1024, 'x') + R"("}})",
       resolved(0), rejected("invalid IPC call: too large", false)},
  };

  for (const auto& caller : callers) {
    for (const auto& call : calls) {
      std::vector<Sent> sent;
      dispatcher.handle({caller.origin, call.text}, std::make_shared<RecordingReply>(sent));
      // A background answer comes back through the UI thread's loop.
      testing::pump_until([&] { return !sent.empty(); });
      const Sent& want = caller.has_rights ? call.with_rights : call.without_rights;
      ASSERT_EQ(sent.size(), 1u) << caller.origin << ", " << call.what;
      EXPECT_EQ(sent[0], want) << caller.origin << ", " << call.what << ": got " << sent[0].body << " grant "
                               << sent[0].readable;
    }
  }
}

}  // namespace
}  // namespace tembrix::bridge
