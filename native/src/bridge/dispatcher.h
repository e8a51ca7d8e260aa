#pragma once
// Handles one bridge request: the access check first, then the command table,
// argument decoding, and the body on the UI thread or the background runtime.
// It knows the request only as its origin and text and answers through `Reply`,
// so its decisions are tested without a window.

#include <memory>
#include <string>

#include "bridge/access_rules.h"
#include "bridge/command.h"
#include "webview/ipc_envelope.h"

namespace tembrix::bridge {

// Where the one answer to a request goes, on the UI thread. The program's
// reply is the answer to the relay's message; a reply dropped unanswered must
// fail the call, so a page never waits forever.
class Reply {
 public:
  virtual ~Reply() = default;
  // `readable`: the caller may read the answer. Callers the access rules
  // refuse are told only that they were refused.
  virtual void resolve(const json& value, bool readable) = 0;
  virtual void reject(const std::string& message, bool readable) = 0;
};

class Dispatcher {
 public:
  Dispatcher(AccessRules rules, const CommandTable& table) : rules_(std::move(rules)), table_(table) {}

  // Runs on the UI thread.
  void handle(const webview::IpcRequest& request, std::shared_ptr<Reply> reply) const;

  const AccessRules& rules() const { return rules_; }

 private:
  AccessRules rules_;
  const CommandTable& table_;
};

}  // namespace tembrix::bridge
