#include "bridge/dispatcher.h"

#include "base/format.h"
#include "bridge/app_config.h"
#include "webview/ipc_envelope.h"
#include "webview/runtime.h"
#include "webview/ui_thread.h"

namespace bridge {
namespace {

void answer(const webview::Responder& responder, const Answer& result) {
  if (result)
    responder.resolve(*result, true);
  else
    responder.reject(result.error(), true);
}

}  // namespace

void Dispatcher::handle(const webview::IpcRequest& request, const webview::Responder& responder) const {
  // Forms, images, navigations and no-cors requests carry no Origin and cannot
  // set our header; sandboxed frames send "null". None of them gets anything.
  const bool caller_known = rules_.context_of(request.origin).has_value();
  if (!request.header) {
    responder.reject("invalid IPC call: no call", caller_known);
    return;
  }
  auto call = webview::decode_ipc_header(*request.header);
  if (!call) {
    responder.reject(call.error(), caller_known);
    return;
  }
  if (!rules_.allows(call->command, config::window_label, request.origin)) {
    // A refused page cannot read this answer (no CORS grant); its bridge
    // reports the same text on its own.
    responder.reject(base::format("Command {} not allowed by ACL", call->command), caller_known);
    return;
  }
  const Command* command = table_.find(call->command);
  if (!command) {
    responder.reject(base::format("Command {} not found", call->command), true);
    return;
  }

  Invocation invocation{call->command, std::move(call->args), call->raw_bytes, std::move(call->page)};
  if (command->runs == Runs::deferred) {
    auto started = command->start(invocation, [responder](Answer result) { answer(responder, result); });
    if (!started) responder.reject(started.error(), true);
    return;
  }
  auto work = command->prepare(invocation);
  if (!work) {
    responder.reject(work.error(), true);
    return;
  }
  if (command->runs == Runs::immediate) {
    answer(responder, (*work)());
    return;
  }
  runtime::spawn([work = std::move(*work), responder] {
    auto result = std::make_shared<Answer>(work());
    ui::post([result, responder] { answer(responder, *result); });
  });
}

}  // namespace bridge
