#include "bridge/dispatcher.h"

#include "base/format.h"
#include "config/app_config.h"
#include "webview/ipc_envelope.h"
#include "webview/runtime.h"
#include "webview/ui_thread.h"

namespace tembrix::bridge {
namespace {

void answer(Reply& reply, const Answer& result) {
  if (result)
    reply.resolve(*result, true);
  else
    reply.reject(result.error(), true);
}

}  // namespace

void Dispatcher::handle(const webview::IpcRequest& request, std::shared_ptr<Reply> reply) const {
  // Sandboxed documents have the origin "null", and a message without an
  // origin is not the relay's. Neither gets anything.
  const bool caller_known = rules_.context_of(request.origin).has_value();
  if (!request.call) {
    reply->reject("invalid IPC call: no call", caller_known);
    return;
  }
  // A caller without rights cannot read its answer, so a large call of its
  // is not worth decoding on the UI thread: at 8 MiB that takes a tenth of a
  // second or more, and a page could send them without end.
  if (!caller_known && request.call->size() > webview::max_refused_ipc_call_bytes) {
    reply->reject("invalid IPC call: too large", false);
    return;
  }
  auto call = webview::decode_ipc_call(*request.call);
  if (!call) {
    reply->reject(call.error(), caller_known);
    return;
  }
  if (!rules_.allows(call->command, config::window_label, request.origin)) {
    // A refused page is told only that it was refused; its bridge reports
    // this same text on its own.
    reply->reject(base::format("Command {} not allowed by ACL", call->command), caller_known);
    return;
  }
  const Command* command = table_.find(call->command);
  if (!command) {
    reply->reject(base::format("Command {} not found", call->command), true);
    return;
  }

  Invocation invocation{call->command, std::move(call->args), call->raw_bytes, std::move(call->page)};
  if (command->runs == Runs::deferred) {
    auto started = command->start(invocation, [reply](Answer result) { answer(*reply, result); });
    if (!started) reply->reject(started.error(), true);
    return;
  }
  auto work = command->prepare(invocation);
  if (!work) {
    reply->reject(work.error(), true);
    return;
  }
  if (command->runs == Runs::immediate) {
    answer(*reply, (*work)());
    return;
  }
  webview::run_in_background([work = std::move(*work), reply = std::move(reply)] {
    auto result = std::make_shared<Answer>(work());
    webview::post_to_ui([result, reply] { answer(*reply, *result); });
  });
}

}  // namespace tembrix::bridge
