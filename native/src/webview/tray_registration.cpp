/*
 * Looks for an icon that stays unconnected although a watcher is on the bus, and asks its owner to
 * build it again. A watcher appearing starts a timer, its vanishing stops it, and each tick reads
 * the indicator's connected property. The timer ends once the icon is connected or gone, or the
 * looks run out. Callbacks get a bare pointer to this object, so the destructor must end both the
 * watch and the timer.
 */
#include "webview/tray_registration.h"

#include <memory>
#include <utility>

namespace tembrix::webview {
namespace {

constexpr guint registration_look_interval_s = 2;
constexpr int registration_looks = 15;  // the race only happens at creation: 30 s of looks in all
constexpr int looks_before_rebuild = 2;
constexpr int most_rebuilds = 3;

bool indicator_connected(AppIndicator* indicator) {
  gboolean connected = FALSE;
  g_object_get(indicator, "connected", &connected, nullptr);
  return connected;
}

}  // namespace

TrayRegistration::TrayRegistration(std::string id, base::gobject_ptr<GDBusConnection> bus, RegistrationHooks hooks)
    : id_(std::move(id)), bus_(std::move(bus)), hooks_(std::move(hooks)), looks_left_(registration_looks) {
  if (!bus_) return;
  watch_id_ = g_bus_watch_name_on_connection(bus_.get(), tray_watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                             &TrayRegistration::on_watcher_appeared,
                                             &TrayRegistration::on_watcher_vanished, this, nullptr);
}

TrayRegistration::~TrayRegistration() {
  // No callback runs after this.
  if (watch_id_) g_bus_unwatch_name(watch_id_);
  stop_looking();
}

void TrayRegistration::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  auto* self = static_cast<TrayRegistration*>(data);
  if (self->look_timer_ || self->looks_left_ <= 0) return;
  self->look_timer_ = g_timeout_add_seconds(registration_look_interval_s, &TrayRegistration::on_look_timer, self);
}

void TrayRegistration::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
  static_cast<TrayRegistration*>(data)->stop_looking();
}

void TrayRegistration::stop_looking() {
  if (look_timer_) g_source_remove(std::exchange(look_timer_, 0));
  // Only the run of stuck looks starts over; looks_left_ and rebuilds_ carry on when the next
  // watcher comes.
  stuck_looks_ = 0;
}

gboolean TrayRegistration::on_look_timer(gpointer data) {
  auto* self = static_cast<TrayRegistration*>(data);
  // Fetched at each look because a rebuild replaces the indicator, and leaves none if it fails.
  AppIndicator* indicator = self->hooks_.indicator();
  if (indicator && indicator_connected(indicator) && !self->said_registered_) {
    self->said_registered_ = true;
    g_debug("tray icon %s registered with the tray host", self->id_.c_str());
  }
  if (!indicator || indicator_connected(indicator) || --self->looks_left_ < 0) {
    // Returning G_SOURCE_REMOVE destroys the source, so its id is cleared first to keep
    // stop_looking from removing it again.
    self->look_timer_ = 0;
    return G_SOURCE_REMOVE;
  }
  self->weigh_look();
  return G_SOURCE_CONTINUE;
}

// Called only while a watcher is there and the icon is not connected to it.
void TrayRegistration::weigh_look() {
  // With a look every 2 s, an icon stuck throughout is rebuilt after about 4, 8 and 12 s; later
  // looks only use up looks_left_.
  if (++stuck_looks_ < looks_before_rebuild || rebuilds_ >= most_rebuilds) return;
  stuck_looks_ = 0;
  ++rebuilds_;
  g_message("tray icon %s never registered with the tray host: building it again (%d of %d)", id_.c_str(), rebuilds_,
            most_rebuilds);
  hooks_.rebuild();
}

}  // namespace tembrix::webview
