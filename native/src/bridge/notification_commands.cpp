// Desktop notifications for pages. Allowed pages hold the permission; what
// the user does with a notification comes back as "tembrix://notification"
// to the page that showed it, and to no other.

#include "base/format.h"
#include "bridge/facility_parts.h"
#include "config/app_config.h"
#include "webview/desktop_notifications.h"
#include "webview/facilities.h"
#include "webview/notification_model.h"

namespace tembrix::bridge {
namespace {

// The one channel for both kinds of event. notification.register_listener answers with this name,
// so pages need not spell it themselves.
constexpr const char* notification_event_channel = "tembrix://notification";
constexpr std::size_t max_title_bytes = 1024;
constexpr std::size_t max_body_bytes = 16 * 1024;
constexpr std::size_t max_short_text = 256;
constexpr std::size_t max_icon_bytes = 4096;
constexpr std::size_t max_batch = 16;

using webview::DesktopNotifications;
using webview::NotificationAction;
using webview::NotificationBook;
using webview::NotificationContent;

// Shared by the actions of a single notification and those of an action type; `key` is the path
// shown in errors, such as types[0].actions. A list that is too long is refused as a whole, not
// cut short.
Decoded<std::vector<NotificationAction>> actions_in(const Invocation& call, const json& list, const std::string& key) {
  if (!list.is_array())
    return std::unexpected(
        invalid_args(key, call.command, "invalid type: " + describe_value(list) + ", expected a sequence"));
  if (list.size() > NotificationBook::max_actions)
    return std::unexpected(invalid_args(
        key, call.command,
        base::format("invalid length {}, at most {} actions", list.size(), NotificationBook::max_actions)));
  std::vector<NotificationAction> out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const json& item = list[i];
    const std::string at = base::format("{}[{}]", key, i);
    if (!item.is_object() || !item.contains("id"))
      return std::unexpected(invalid_args(
          at, call.command, "invalid value: " + describe_value(item) + ", expected a map with id and title"));
    BRIDGE_TRY(id, checked_text(call, at + ".id", item.at("id"), max_short_text));
    // The title may be left out, and the id is shown in its place: {"id": "open"} gives a button
    // titled "open".
    BRIDGE_TRY(title, checked_text(call, at + ".title", item.value("title", json(id)), max_short_text));
    // A click on the notification itself is reported as "default", so a button with that id could
    // not be told apart from it.
    if (id.empty() || id == "default")
      return std::unexpected(invalid_args(at + ".id", call.command,
                                          "invalid value: an empty id or \"default\" (a click on the notification)"));
    out.push_back({std::move(id), std::move(title)});
  }
  return out;
}

// What one call asks for. The channel and the action type are still only names here;
// Notifications::show has the book resolve them into the content that is sent.
struct NotifyRequest {
  NotificationContent content;
  std::optional<std::string> channel, action_type;
};

// Reads every argument before it fills the request, so the first malformed one refuses the call.
// The batch command uses it too, with each entry posing as a call of its own.
Decoded<NotifyRequest> decode_notify(const Invocation& call) {
  NotifyRequest request;
  BRIDGE_TRY(title, required_text(call, "title", max_title_bytes));
  BRIDGE_TRY(body, optional_text(call, "body", max_body_bytes));
  BRIDGE_TRY(icon, optional_text(call, "icon", max_icon_bytes));
  BRIDGE_TRY(category, optional_text(call, "category", max_short_text));
  BRIDGE_TRY(silent, optional_bool(call, "silent"));
  BRIDGE_TRY(timeout, optional_i32(call, "timeout"));
  BRIDGE_TRY(actions, optional_value(call, "actions"));
  BRIDGE_TRY(channel, optional_text(call, "channelId", max_short_text));
  BRIDGE_TRY(action_type, optional_text(call, "actionTypeId", max_short_text));
  // -1 and 0 pass and -2 is refused. A timeout left out becomes -1 below, so both ways of asking
  // for the desktop's default are the same.
  if (timeout && *timeout < -1)
    return std::unexpected(
        invalid_args("timeout", call.command, "invalid value: expected milliseconds, or -1 for the desktop's default"));
  request.content.title = std::move(title);
  request.content.body = body.value_or("");
  request.content.icon = icon.value_or("");
  request.content.category = category.value_or("");
  request.content.silent = silent.value_or(false);
  request.content.timeout_ms = timeout.value_or(-1);
  if (actions) {
    BRIDGE_TRY(list, actions_in(call, *actions, "actions"));
    request.content.actions = std::move(list);
  }
  request.channel = std::move(channel);
  request.action_type = std::move(action_type);
  return request;
}

json summaries(const std::vector<webview::NotificationSummary>& list) {
  json out = json::array();
  for (const auto& n : list) out.push_back(json{{"id", n.id}, {"title", n.title}, {"body", n.body}});
  return out;
}

// The state behind the notification commands, shared by all of them through one pointer. The book
// of channels and action types is not kept per page: a channel registered by one call can be named
// by a later call from elsewhere.
struct Notifications {
  FacilitiesPtr facilities;
  std::shared_ptr<NotificationBook> book = std::make_shared<NotificationBook>();

  DesktopNotifications& desktop() const {
    auto& desktop = facilities->get<DesktopNotifications>();
    // Set on each access, so no command can reach the desktop before the sender is known.
    desktop.set_sender({config::product_name, config::identifier});
    return desktop;
  }

  // Shows one notification for the calling page; `shown` gets our id.
  Decoded<std::uint32_t> show(const Invocation& call, const NotifyRequest& request,
                              DesktopNotifications::Shown shown) const {
    // The book may refuse the request here, before the desktop hears of it. Such a refusal is
    // returned and `shown` is not called.
    BRIDGE_TRY(content, book->resolve(request.content, request.channel, request.action_type));
    // The event callback is stored with the notifications, which belong to the facilities. A
    // strong pointer in it would keep the facilities alive through themselves.
    auto weak = std::weak_ptr<webview::Facilities>(facilities);
    // Copied, because the user may act on the notification long after the call is over.
    const std::string owner = call.page;
    return desktop().show(
        owner, std::move(content), std::move(shown),
        [weak, owner](std::uint32_t id, const webview::NotificationEvent& event) {
          // Once the facilities are gone there is no page to tell, and the event is dropped.
          auto facilities = weak.lock();
          if (!facilities) return;
          // `kind` tells the page which other field to read: an action event carries `action`, a
          // closed event carries `reason`.
          json payload =
              event.kind == webview::NotificationEvent::Kind::action
                  ? json{{"kind", "action"}, {"id", id}, {"action", event.action}}
                  : json{{"kind", "closed"}, {"id", id}, {"reason", webview::close_reason_name(event.reason)}};
          facilities->emit_to_page(owner, notification_event_channel, payload);
        });
  }
};

// Makes notification.show and notification.notify, which differ only in `full`: the first drops
// the actions, the channel and the action type, the second keeps them.
Command showing(std::shared_ptr<Notifications> n, bool full) {
  return deferred_call([n, full](const Invocation& call, LaterAnswer reply) -> Decoded<void> {
    BRIDGE_TRY(request, decode_notify(call));
    // The fields are dropped after decoding, so malformed actions still refuse a
    // notification.show. The commas put all three resets under the one condition.
    if (!full) request.content.actions.clear(), request.channel.reset(), request.action_type.reset();
    // The id is known only when the desktop has taken the notification, so it is sent through
    // `reply`; a refusal before that is returned below.
    auto shown = n->show(call, request, [reply](const std::expected<std::uint32_t, std::string>& id) {
      if (!id) return reply(std::unexpected(id.error()));
      reply(json(*id));
    });
    if (!shown) return std::unexpected(shown.error());
    return {};
  });
}

// Shows several notifications and answers once, with a list in the order of the request. Each
// place holds either {"id": ...} or {"error": ...}.
Command batch(std::shared_ptr<Notifications> n) {
  return deferred_call([n](const Invocation& call, LaterAnswer reply) -> Decoded<void> {
    BRIDGE_TRY(list, required_array(call, "notifications"));
    // Checked before anything is decoded or shown: a list of 17 shows nothing at all, not the
    // first 16.
    if (list.size() > max_batch)
      return std::unexpected(invalid_args("notifications", call.command,
                                          base::format("invalid length {}, at most {}", list.size(), max_batch)));
    // Each notification is decoded on its own: one bad entry refuses only itself.
    std::vector<Decoded<NotifyRequest>> requests;
    for (const auto& item : list) {
      if (!item.is_object())
        requests.push_back(std::unexpected(
            invalid_args("notifications", call.command, "invalid type: " + describe_value(item) + ", expected a map")));
      else
        requests.push_back(decode_notify(Invocation{call.command, item, false, call.page}));
    }
    // One answer once every notification was accepted or refused.
    struct Gathered {
      json results;
      // Plain count of the entries still open, without a lock, so all settling has to happen on
      // one thread.
      std::size_t left;
      LaterAnswer reply;
    };
    // The count starts at the full number before the first entry is handled. Entries that settle
    // during the loop therefore cannot complete the answer while others wait their turn.
    auto gathered = std::make_shared<Gathered>(Gathered{json::array(), requests.size(), reply});
    // The places are made beforehand because the desktop may answer in any order, and each result
    // is written by its index.
    for (std::size_t i = 0; i < requests.size(); ++i) gathered->results.push_back(nullptr);
    // With no entries nothing would ever settle, so the empty answer is sent here.
    if (requests.empty()) reply(json::array());
    for (std::size_t i = 0; i < requests.size(); ++i) {
      // Must run once for each entry. For three entries with a bad second one, the count goes from
      // 3 to 2 at the refusal and to 0 when the desktop has answered for the other two; only then
      // is the list sent.
      auto settle = [gathered, i](std::expected<std::uint32_t, std::string> id) {
        gathered->results[i] = id ? json{{"id", *id}} : json{{"error", id.error()}};
        if (--gathered->left == 0) gathered->reply(gathered->results);
      };
      if (!requests[i]) {
        settle(std::unexpected(requests[i].error()));
        continue;
      }
      // The original call serves here, since show takes only the page from it and reads the rest
      // from the request.
      auto shown = n->show(call, *requests[i], settle);
      if (!shown) settle(std::unexpected(shown.error()));
    }
    return {};
  });
}

}  // namespace

void add_notification_commands(CommandTable& table, const FacilitiesPtr& facilities) {
  auto n = std::make_shared<Notifications>(Notifications{facilities});
  // Makes a command with a fixed answer that ignores its arguments.
  auto granted = [](json value) { return immediate_call([value](const Invocation&) -> Answer { return value; }); };
  // Every page that reaches these commands may notify.
  table.add("notification.is_permission_granted", granted(true));
  table.add("notification.request_permission", granted("granted"));
  table.add("notification.permission_state", granted("granted"));
  table.add("notification.show", showing(n, false));
  table.add("notification.notify", showing(n, true));
  table.add("notification.batch", batch(n));
  table.add("notification.cancel", immediate_call([n](const Invocation& call) -> Answer {
              BRIDGE_TRY(id, required_u32(call, "id"));
              if (auto closed = n->desktop().close(id); !closed) return std::unexpected(closed.error());
              return json(nullptr);
            }));
  table.add("notification.cancel_all", immediate_call([n](const Invocation& call) -> Answer {
              auto& desktop = n->desktop();
              // Only the calling page's notifications are closed. Both lists are copied before the
              // loop starts, so closing one does not disturb the walk. Failures are ignored: a
              // notification that is gone already must not keep the others open.
              for (const auto& list : {desktop.pending(call.page), desktop.active(call.page)})
                for (const auto& item : list) (void)desktop.close(item.id);
              return json(nullptr);
            }));
  table.add("notification.pending", immediate_call([n](const Invocation& call) -> Answer {
              return summaries(n->desktop().pending(call.page));
            }));
  table.add("notification.active", immediate_call([n](const Invocation& call) -> Answer {
              return summaries(n->desktop().active(call.page));
            }));
  // All ids are decoded before the first notification is closed, so one malformed id leaves
  // everything as it was.
  table.add("notification.remove_active", immediate_call([n](const Invocation& call) -> Answer {
              BRIDGE_TRY(ids, required_array(call, "ids"));
              std::vector<std::uint32_t> decoded;
              for (std::size_t i = 0; i < ids.size(); ++i) {
                // Each element is wrapped as a call with a single argument named after its place,
                // so that the usual check applies and its error says, for instance, ids[1].
                Invocation one{call.command, json{{base::format("ids[{}]", i), ids[i]}}};
                BRIDGE_TRY(id, required_u32(one, base::format("ids[{}]", i)));
                decoded.push_back(id);
              }
              auto& desktop = n->desktop();
              // Stops at the first id that cannot be closed. Those before it stay closed, those
              // after it are not touched.
              for (auto id : decoded)
                if (auto closed = desktop.close(id); !closed) return std::unexpected(closed.error());
              return json(nullptr);
            }));
  table.add("notification.create_channel", immediate_call([n](const Invocation& call) -> Answer {
              BRIDGE_TRY(id, required_text(call, "id", max_short_text));
              BRIDGE_TRY(name, required_text(call, "name", max_short_text));
              BRIDGE_TRY(description, optional_text(call, "description", max_body_bytes));
              BRIDGE_TRY(importance, optional_text(call, "importance", max_short_text));
              // The importance goes to the book as the page wrote it, or as "default" when left
              // out; a refusal by the book is passed on.
              auto added = n->book->add_channel({id, name, description.value_or(""), importance.value_or("default")});
              if (!added) return std::unexpected(added.error());
              return json(nullptr);
            }));
  table.add("notification.remove_channel", immediate_call([n](const Invocation& call) -> Answer {
              BRIDGE_TRY(id, required_text(call, "id", max_short_text));
              if (auto removed = n->book->remove_channel(id); !removed) return std::unexpected(removed.error());
              return json(nullptr);
            }));
  table.add("notification.channels", immediate_call([n](const Invocation&) -> Answer {
              json out = json::array();
              for (const auto& c : n->book->channels())
                out.push_back(
                    json{{"id", c.id}, {"name", c.name}, {"description", c.description}, {"importance", c.importance}});
              return out;
            }));
  table.add(
      "notification.register_action_types", immediate_call([n](const Invocation& call) -> Answer {
        BRIDGE_TRY(list, required_array(call, "types"));
        if (list.size() > NotificationBook::max_action_types)
          return std::unexpected(invalid_args("types", call.command, base::format("invalid length {}", list.size())));
        // The types are gathered first and handed over together, so a malformed entry refuses the
        // call before any of them reaches the book.
        std::vector<webview::ActionType> types;
        for (std::size_t i = 0; i < list.size(); ++i) {
          const std::string at = base::format("types[{}]", i);
          if (!list[i].is_object() || !list[i].contains("id"))
            return std::unexpected(invalid_args(at, call.command, "invalid value: expected a map with id and actions"));
          BRIDGE_TRY(id, checked_text(call, at + ".id", list[i].at("id"), max_short_text));
          // A type without `actions` is taken as one with an empty list.
          BRIDGE_TRY(actions, actions_in(call, list[i].value("actions", json::array()), at + ".actions"));
          types.push_back({std::move(id), std::move(actions)});
        }
        if (auto added = n->book->add_action_types(std::move(types)); !added) return std::unexpected(added.error());
        return json(nullptr);
      }));
  // Keeps no state: it checks the event's name and answers with the channel to listen on. Events
  // are sent whether or not this was called, and both kinds arrive on that channel, so the page
  // sorts them by `kind`.
  table.add("notification.register_listener", immediate_call([](const Invocation& call) -> Answer {
              BRIDGE_TRY(event, required_string(call, "event"));
              if (event != "action" && event != "closed")
                return std::unexpected(
                    invalid_args("event", call.command, "invalid value: expected \"action\" or \"closed\""));
              return json(notification_event_channel);
            }));
}

}  // namespace tembrix::bridge
