#include "webview/tray_registration.h"

#include <memory>
#include <utility>

namespace tembrix::webview {
namespace {

constexpr guint registration_look_interval_s = 2;
constexpr int registration_looks = 15;  // the race only happens at creation
constexpr int looks_before_rebuild = 2;
constexpr int most_rebuilds = 3;

bool indicator_connected(AppIndicator* indicator) {
  gboolean connected = FALSE;
  g_object_get(indicator, "connected", &connected, nullptr);
  return connected;
}

}  // namespace

struct TrayRegistration::WatcherQuestion {
  TrayRegistration* registration;
  base::gobject_ptr<GCancellable> cancellable;  // cancelled once `registration` is gone
};

TrayRegistration::TrayRegistration(std::string id, base::gobject_ptr<GDBusConnection> bus, RegistrationHooks hooks)
    : id_(std::move(id)), bus_(std::move(bus)), hooks_(std::move(hooks)), looks_left_(registration_looks) {
  if (!bus_) return;
  look_timer_ = g_timeout_add_seconds(registration_look_interval_s, &TrayRegistration::on_look_timer, this);
}

TrayRegistration::~TrayRegistration() {
  g_cancellable_cancel(cancellable_.get());
  if (look_timer_) g_source_remove(look_timer_);
}

gboolean TrayRegistration::on_look_timer(gpointer data) {
  auto* self = static_cast<TrayRegistration*>(data);
  AppIndicator* indicator = self->hooks_.indicator();
  if (indicator && indicator_connected(indicator) && !self->said_registered_) {
    self->said_registered_ = true;
    g_debug("tray icon %s registered with the tray host", self->id_.c_str());
  }
  if (!indicator || indicator_connected(indicator) || --self->looks_left_ < 0) {
    self->look_timer_ = 0;
    return G_SOURCE_REMOVE;
  }
  self->ask_whether_a_watcher_is_there();
  return G_SOURCE_CONTINUE;
}

void TrayRegistration::ask_whether_a_watcher_is_there() {
  g_dbus_connection_call(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", g_variant_new("(s)", tray_watcher_name), G_VARIANT_TYPE("(b)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(), &TrayRegistration::on_watcher_answer,
                         new WatcherQuestion{this, cancellable_});
}

void TrayRegistration::on_watcher_answer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<WatcherQuestion> question(static_cast<WatcherQuestion*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  gboolean watcher = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &watcher);
    g_variant_unref(reply);
  }
  // The answer may have been on its way when the tray went.
  if (g_cancellable_is_cancelled(question->cancellable.get())) return;
  question->registration->weigh_look(watcher);
}

void TrayRegistration::weigh_look(bool watcher_there) {
  AppIndicator* indicator = hooks_.indicator();
  if (!indicator) return;
  if (!watcher_there || indicator_connected(indicator)) {
    stuck_looks_ = 0;
    return;
  }
  if (++stuck_looks_ < looks_before_rebuild || rebuilds_ >= most_rebuilds) return;
  stuck_looks_ = 0;
  ++rebuilds_;
  g_message("tray icon %s never registered with the tray host: building it again (%d of %d)", id_.c_str(), rebuilds_,
            most_rebuilds);
  hooks_.rebuild();
}

}  // namespace tembrix::webview
