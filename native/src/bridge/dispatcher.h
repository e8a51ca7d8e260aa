#pragma once
// Handles one bridge request: the access check first, then the command table,
// argument decoding, and the body on the UI thread or the background runtime.

#include "bridge/access_rules.h"
#include "bridge/command.h"
#include "webview/web_window.h"

namespace bridge {

class Dispatcher {
 public:
  Dispatcher(AccessRules rules, const CommandTable& table) : rules_(std::move(rules)), table_(table) {}

  // Runs on the UI thread.
  void handle(const webview::IpcRequest& request, const webview::Responder& responder) const;

  const AccessRules& rules() const { return rules_; }

 private:
  AccessRules rules_;
  const CommandTable& table_;
};

}  // namespace bridge
