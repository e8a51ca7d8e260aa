/*
 * Sends notifications over the session bus and routes the service's answers and signals back to
 * the callbacks given to show(). A notification passes through with_bus(), with_markup_answer()
 * and notify(), and its reply ends in answered(); the first two queue their callers while one
 * request is under way. Records are keyed by our own id, with by_server_id_ leading from the
 * service's number to it, and a server_id of 0 marks a record still waiting. Callbacks are taken
 * out of the records before they run, because they may call back into this object.
 */
#include "webview/desktop_notifications.h"

#include "base/format.h"
#include "base/handle.h"
#include "base/text.h"
#include "webview/facilities.h"

namespace tembrix::webview {
namespace {

std::string error_text(GError* error) {
  if (!error) return "unknown error";
  // Removes the "GDBus.Error:<name>:" prefix GIO puts before a remote message, leaving the
  // service's own words.
  g_dbus_error_strip_remote_error(error);
  return error->message;
}

// The "image-data" hint: width, height, row stride, alpha, bits per sample,
// channels, pixels. Floating; none for pixels that do not make the size.
GVariant* image_data(const NotificationImage& image) {
  // Four bytes a pixel: a 2 by 1 picture needs exactly 8 bytes and has a row stride of 8. A
  // negative side wraps in this product, but the next line refuses it by sign.
  const auto size = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
  if (image.width <= 0 || image.height <= 0 || image.rgba.size() != size) return nullptr;
  GVariant* pixels = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, image.rgba.data(), image.rgba.size(), 1);
  return g_variant_new("(iiibii@ay)", image.width, image.height, image.width * 4, TRUE, 8, 4, pixels);
}

}  // namespace

// Fills two builders and hands them to g_variant_new, which ends them, so neither is cleared here.
// Actions are a flat list of id and title pairs, so both strings must be added each time or the
// later pairs shift.
GVariant* notify_parameters(const NotificationContent& content, const NotificationSender& sender, ClickReport clicks) {
  // Each string lives to the end of the call that copies it.
  const auto utf8 = [](const std::string& text) { return base::lossy_utf8(text); };
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  if (clicks == ClickReport::as_default_action) {
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "");
  }
  for (const auto& action : content.actions) {
    g_variant_builder_add(&actions, "s", utf8(action.id).c_str());
    g_variant_builder_add(&actions, "s", utf8(action.title).c_str());
  }
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(static_cast<guint8>(content.urgency)));
  if (!content.category.empty())
    g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string(utf8(content.category).c_str()));
  // The service finds the program's name and icon through its desktop entry.
  if (!sender.desktop_entry.empty())
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(utf8(sender.desktop_entry).c_str()));
  if (content.silent) g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  if (GVariant* image = content.image ? image_data(*content.image) : nullptr)
    g_variant_builder_add(&hints, "{sv}", "image-data", image);
  // The 0 is the id to replace: none, so each call makes a new notification.
  return g_variant_new("(susssasa{sv}i)", utf8(sender.app_name).c_str(), 0u, utf8(content.icon).c_str(),
                       utf8(content.title).c_str(), utf8(content.body).c_str(), &actions, &hints, content.timeout_ms);
}

// A null reply, as after a failed call, or one of another type counts as no markup. The names are
// borrowed with "&s" from the child held in a variant_ptr, so they need no freeing, even on the
// early return.
bool reads_body_markup(GVariant* capabilities) {
  if (!capabilities || !g_variant_is_of_type(capabilities, G_VARIANT_TYPE("(as)"))) return false;
  base::variant_ptr names(g_variant_get_child_value(capabilities, 0));
  GVariantIter iter;
  g_variant_iter_init(&iter, names.get());
  const gchar* name = nullptr;
  while (g_variant_iter_next(&iter, "&s", &name))
    if (g_strcmp0(name, "body-markup") == 0) return true;
  return false;
}

std::string body_for_service(const std::string& body, bool service_reads_markup) {
  if (!service_reads_markup) return body;
  // Only what starts a tag or an entity: services parse bodies with Pango's
  // markup or Qt's rich text, which agree on these three and no others.
  std::string out;
  out.reserve(body.size());
  // One pass over the input, so the "&" of an entity just written is not escaped again: "a<b & c"
  // becomes "a&lt;b &amp; c". Going by bytes is fine for UTF-8, where the bytes of a multibyte
  // character are all 0x80 or above.
  for (char c : body) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// Pending calls own a share of this, so it outlives the object. They look at `self` first and stop
// when it is null.
struct DesktopNotifications::Shared {
  DesktopNotifications* self;
  base::gobject_ptr<GCancellable> cancellable = base::gobject_ptr<GCancellable>::adopt(g_cancellable_new());
};

namespace {

// What a Notify call carries to its reply: the way back to the object and our id for the record.
struct CallData {
  std::shared_ptr<DesktopNotifications::Shared> shared;
  std::uint32_t id;
};

}  // namespace

DesktopNotifications::DesktopNotifications(Facilities& facilities)
    : facilities_(facilities), shared_(std::make_shared<Shared>(Shared{this})) {
  // The records go with the page, since their callbacks belong to it.
  facilities_.on_page_gone([this] { forget_all(); });
}

DesktopNotifications::~DesktopNotifications() {
  // Cleared before the cancel, so that a cancelled call finishing later finds no object to reach.
  // The signal handlers below hold the raw object instead and must be removed explicitly.
  shared_->self = nullptr;
  g_cancellable_cancel(shared_->cancellable.get());
  if (bus_ && action_subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), action_subscription_);
  if (service_watch_) g_bus_unwatch_name(service_watch_);
}

void DesktopNotifications::with_bus(std::function<void(GDBusConnection*, const std::string&)> fn) {
  // Once connected, `fn` runs at once, inside this call; otherwise it runs later from the main
  // loop, with a null bus and a reason if connecting failed.
  if (bus_) return fn(bus_.get(), "");
  waiting_for_bus_.push_back(std::move(fn));
  // Only the first caller starts the connection; those that come meanwhile just join the queue.
  if (std::exchange(connecting_, true)) return;
  g_bus_get(
      G_BUS_TYPE_SESSION, shared_->cancellable.get(),
      [](GObject*, GAsyncResult* result, gpointer data) {
        // Takes back the heap-allocated share made for this call, so that it is freed on every
        // return.
        std::unique_ptr<std::shared_ptr<Shared>> shared(static_cast<std::shared_ptr<Shared>*>(data));
        base::error_ptr error;
        auto bus = base::gobject_ptr<GDBusConnection>::adopt(g_bus_get_finish(result, error.out()));
        DesktopNotifications* self = (*shared)->self;
        if (!self) return;
        self->connecting_ = false;
        // Moved out before the functions run, as one of them may ask for the bus again. With
        // connecting_ already false, such a call after a failure starts a new attempt with a fresh
        // queue.
        auto waiting = std::move(self->waiting_for_bus_);
        self->waiting_for_bus_.clear();
        if (!bus) {
          // Asked again with the next notification.
          const std::string why = base::format("notification: no session bus: {}", error_text(error.get()));
          for (auto& fn : waiting) fn(nullptr, why);
          return;
        }
        self->bus_ = std::move(bus);
        GDBusConnection* connected = self->bus_.get();
        // Only the service's own signals: the bus matches them on its name.
        self->action_subscription_ = g_dbus_connection_signal_subscribe(
            connected, notification_service_name, notification_service_interface, nullptr, notification_service_path,
            nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant* parameters,
               gpointer self) { static_cast<DesktopNotifications*>(self)->signal(name, parameters); },
            self, nullptr);
        // A service that goes takes its notifications along, and the next
        // one numbers its own from 1 again.
        self->service_watch_ = g_bus_watch_name_on_connection(
            connected, notification_service_name, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
            [](GDBusConnection*, const gchar*, gpointer self) {
              static_cast<DesktopNotifications*>(self)->service_gone();
            },
            self, nullptr);
        // Run only after the subscription and the watch are in place, so signals about the
        // notifications sent here have a receiver.
        for (auto& fn : waiting) fn(connected, "");
      },
      new std::shared_ptr<Shared>(shared_));
}

int DesktopNotifications::waiting() const {
  int n = 0;
  for (const auto& [id, record] : records_) n += record.server_id == 0;
  return n;
}

std::expected<std::uint32_t, std::string> DesktopNotifications::show(const std::string& owner,
                                                                     NotificationContent content, Shown shown,
                                                                     Events events) {
  // Counts only records without an answer: with 16 of them waiting the next is refused, however
  // many are already shown.
  if (waiting() >= max_waiting)
    return std::unexpected(
        base::format("notification: {} notifications are waiting for the desktop already", max_waiting));
  const std::uint32_t id = next_id_++;
  // Stored before sending, because answered() looks the record up by id. Title and body are kept
  // as given, before any escaping, for the summaries.
  records_[id] = Record{owner, content.title, content.body, 0, false, std::move(shown), std::move(events)};
  // The new record cannot be dropped here, as it has no server id yet.
  forget_oldest_beyond_bound();
  send(id, content);
  return id;
}

// Works like with_bus(): a known answer is used at once, and otherwise one GetCapabilities call
// serves everyone queued.
void DesktopNotifications::with_markup_answer(GDBusConnection* bus, std::function<void(bool)> fn) {
  if (reads_markup_) return fn(*reads_markup_);
  waiting_for_markup_.push_back(std::move(fn));
  if (std::exchange(asking_markup_, true)) return;
  g_dbus_connection_call(
      bus, notification_service_name, notification_service_path, notification_service_interface, "GetCapabilities",
      nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, shared_->cancellable.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Shared>> shared(static_cast<std::shared_ptr<Shared>*>(data));
        base::error_ptr error;
        base::variant_ptr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
        DesktopNotifications* self = (*shared)->self;
        if (!self) return;
        self->asking_markup_ = false;
        const bool markup = reads_body_markup(reply.get());
        // Without an answer, the notification's own call tells what is wrong.
        if (reply) self->reads_markup_ = markup;
        for (auto& fn : std::exchange(self->waiting_for_markup_, {})) fn(markup);
      },
      new std::shared_ptr<Shared>(shared_));
}

void DesktopNotifications::send(std::uint32_t id, const NotificationContent& content) {
  // The content is copied into the function, which may sit in a queue long after show() has
  // returned.
  with_bus([this, id, content](GDBusConnection* bus, const std::string& error) {
    if (!bus) return answered(id, std::unexpected(error));
    with_markup_answer(bus, [this, id, content, bus](bool reads_markup) { notify(bus, id, content, reads_markup); });
  });
}

void DesktopNotifications::notify(GDBusConnection* bus, std::uint32_t id, NotificationContent content,
                                  bool reads_markup) {
  // Changes only this call's copy; the record keeps the original body.
  content.body = body_for_service(content.body, reads_markup);
  g_dbus_connection_call(
      bus, notification_service_name, notification_service_path, notification_service_interface, "Notify",
      notify_parameters(content, sender_, ClickReport::as_default_action), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, shared_->cancellable.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<CallData> call(static_cast<CallData*>(data));
        base::error_ptr error;
        base::variant_ptr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
        DesktopNotifications* self = call->shared->self;
        if (!self) return;
        if (!reply) {
          const bool timed_out = g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
          // Every failure ends in answered(), which removes the record and so frees its place
          // among the waiting.
          return self->answered(
              call->id,
              std::unexpected(timed_out ? std::string("notification: the desktop's notification service did not answer")
                                        : "notification: " + error_text(error.get())));
        }
        guint32 server_id = 0;
        g_variant_get(reply.get(), "(u)", &server_id);
        self->answered(call->id, server_id);
      },
      new CallData{shared_, id});
}

void DesktopNotifications::answered(std::uint32_t id, std::expected<std::uint32_t, std::string> server_id) {
  auto found = records_.find(id);
  if (found == records_.end()) {
    // Forgotten while the desktop thought: it shows, but nobody hears of it.
    g_debug("notification %u shown after its page went", id);
    return;
  }
  // Moved out first, since the record may be erased below and the callback itself may change
  // records_.
  Shown shown = std::move(found->second.shown);
  // A server id of 0 would read as still waiting for as long as the record lives, so it is treated
  // as a refusal.
  if (!server_id || *server_id == 0) {
    records_.erase(found);
    if (shown)
      shown(std::unexpected(server_id ? std::string("notification: the desktop gave no id") : server_id.error()));
    return;
  }
  found->second.server_id = *server_id;
  by_server_id_[*server_id] = id;
  // Read before the callback runs, which may erase the record and leave `found` dangling.
  const bool close_now = found->second.close_when_shown;
  if (shown) shown(id);
  // A close asked for during the wait is sent only now, after the caller has heard that the
  // notification was shown.
  if (close_now) call_close(*server_id);
}

// Success means the request was taken, not that the notification is gone: the record stays until
// NotificationClosed arrives. Before the service has answered there is no number to close, so the
// wish is noted for answered() to carry out.
std::expected<void, std::string> DesktopNotifications::close(std::uint32_t id) {
  auto found = records_.find(id);
  if (found == records_.end()) return std::unexpected(base::format("notification: no notification {}", id));
  if (found->second.server_id == 0)
    found->second.close_when_shown = true;
  else
    call_close(found->second.server_id);
  return {};
}

void DesktopNotifications::call_close(std::uint32_t server_id) {
  // The service answers with a NotificationClosed signal, which ends the record.
  with_bus([this, server_id](GDBusConnection* bus, const std::string& error) {
    if (!bus) {
      g_message("notification %u not closed: %s", server_id, error.c_str());
      return;
    }
    // The callback only logs, so it carries the server's number in the pointer itself and needs no
    // share of the object. Cancellation, which the destructor causes, is not logged.
    g_dbus_connection_call(
        bus, notification_service_name, notification_service_path, notification_service_interface, "CloseNotification",
        g_variant_new("(u)", server_id), nullptr, G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, shared_->cancellable.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
          base::error_ptr error;
          base::variant_ptr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
          if (!reply && !g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
            g_message("notification %u not closed: %s", GPOINTER_TO_UINT(data), error_text(error.get()).c_str());
        },
        GUINT_TO_POINTER(server_id));
  });
}

void DesktopNotifications::signal(const std::string& name, GVariant* parameters) {
  guint32 server_id = 0;
  NotificationEvent event{NotificationEvent::Kind::action, {}, 0};
  // The type is checked before unpacking, because g_variant_get requires a format that matches the
  // value. Signals of other names or shapes are ignored.
  if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &server_id, &action);
    // Copied into the event, as `action` points into the signal's parameters.
    event.action = action;
  } else if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    event.kind = NotificationEvent::Kind::closed;
    g_variant_get(parameters, "(uu)", &server_id, &event.reason);
  } else {
    return;
  }
  auto mapped = by_server_id_.find(server_id);
  if (mapped == by_server_id_.end()) return;  // another program's, or forgotten
  const std::uint32_t id = mapped->second;
  auto found = records_.find(id);
  if (found == records_.end()) return;
  // A copy, because the record may be erased just below or by the callback itself. An action
  // leaves the record in place, so further actions and the closing still find it.
  Events events = found->second.events;
  if (event.kind == NotificationEvent::Kind::closed) {
    by_server_id_.erase(mapped);
    records_.erase(found);
  }
  if (events) events(id, event);
}

// Ends each shown record with a closed event and keeps those still waiting. The bus watch also
// reports a name that has no owner when the watch begins, so this can run with nothing shown.
void DesktopNotifications::service_gone() {
  // Collected first and called last: a callback that shows or closes something would otherwise
  // change records_ during the loop.
  std::vector<std::pair<std::uint32_t, Events>> ended;
  for (auto it = records_.begin(); it != records_.end();) {
    if (it->second.server_id == 0) {
      ++it;  // its call fails on its own
      continue;
    }
    ended.emplace_back(it->first, std::move(it->second.events));
    it = records_.erase(it);
  }
  by_server_id_.clear();
  // The next service may treat markup differently, so it is asked afresh.
  reads_markup_.reset();
  // Reason 4: the desktop gives none.
  for (auto& [id, events] : ended)
    if (events) events(id, NotificationEvent{NotificationEvent::Kind::closed, {}, 4});
}

void DesktopNotifications::forget_oldest_beyond_bound() {
  // Ids grow, so the map's order is oldest first. With 513 records the lowest id that has a server
  // id goes, and its later signals find no mapping. Waiting records are skipped, as their replies
  // are still due.
  for (auto it = records_.begin(); records_.size() > max_records && it != records_.end();) {
    if (it->second.server_id == 0) {
      ++it;
      continue;
    }
    by_server_id_.erase(it->second.server_id);
    it = records_.erase(it);
  }
}

std::vector<NotificationSummary> DesktopNotifications::pending(const std::string& owner) const {
  std::vector<NotificationSummary> out;
  for (const auto& [id, record] : records_)
    if (record.owner == owner && record.server_id == 0) out.push_back({id, record.title, record.body});
  return out;
}

// The counterpart of pending(): the same records, split by whether the service has given a number.
std::vector<NotificationSummary> DesktopNotifications::active(const std::string& owner) const {
  std::vector<NotificationSummary> out;
  for (const auto& [id, record] : records_)
    if (record.owner == owner && record.server_id != 0) out.push_back({id, record.title, record.body});
  return out;
}

void DesktopNotifications::forget_all() {
  // Callbacks of forgotten records may hold the page's answers; dropping them
  // lets those calls fail instead of waiting.
  auto gone = std::move(records_);
  records_.clear();
  by_server_id_.clear();
  gone.clear();
}

}  // namespace tembrix::webview
