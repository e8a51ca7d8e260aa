#pragma once
// Desktop notifications for pages, through org.freedesktop.Notifications on
// the session bus: shown, closed, and what the user does with them (an action
// button, a click, a dismissal) handed back to whoever showed them. Every
// call is asynchronous and bounded in time, and only so many may wait for the
// desktop at once, so neither a hung service nor a storm of notifications
// holds anything up. The bus is reached at the first notification. UI thread.

#include <gio/gio.h>

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/handle.h"
#include "webview/notification_model.h"

namespace tembrix::webview {

// The desktop's notification service (freedesktop.org Desktop Notifications).
inline constexpr const char* notification_service_name = "org.freedesktop.Notifications";
inline constexpr const char* notification_service_path = "/org/freedesktop/Notifications";
inline constexpr const char* notification_service_interface = "org.freedesktop.Notifications";

class Facilities;

struct NotificationEvent {
  enum class Kind { action, closed } kind;
  std::string action;        // the action's id, "default" for a click on the body
  std::uint32_t reason = 0;  // freedesktop close reason
};

// Who asks: the program's name and desktop entry go with every notification.
struct NotificationSender {
  std::string app_name;
  std::string desktop_entry;
};

// Whether a click on the notification itself is reported back, as the
// "default" action; only when someone listens for it.
enum class ClickReport { off, as_default_action };

// The Notify call's parameters for `content` from `sender`, every text made
// UTF-8 on the way (U+FFFD for bytes that are not), as D-Bus strings must be.
// Floating.
GVariant* notify_parameters(const NotificationContent& content, const NotificationSender& sender, ClickReport clicks);

// Whether a GetCapabilities reply, "(as)", says the service reads markup in
// bodies ("body-markup").
bool reads_body_markup(GVariant* capabilities);
// The body as the service must get it to show the text as given: escaped for
// a service that reads markup, where "<" or "&" would otherwise vanish or turn
// into links and images.
std::string body_for_service(const std::string& body, bool service_reads_markup);

struct NotificationSummary {
  std::uint32_t id;
  std::string title;
  std::string body;
};

class DesktopNotifications {
 public:
  static constexpr int max_waiting = 16;
  static constexpr int call_timeout_ms = 5000;
  static constexpr std::size_t max_records = 512;

  explicit DesktopNotifications(Facilities& facilities);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  void set_sender(NotificationSender sender) { sender_ = std::move(sender); }

  using Shown = std::function<void(std::expected<std::uint32_t, std::string>)>;
  using Events = std::function<void(std::uint32_t id, const NotificationEvent& event)>;

  // Hands the notification to the desktop; `shown` runs once it was accepted
  // (with our id for it) or refused. `events` runs for each action and for
  // the closing. Refused at once when too many wait already.
  std::expected<std::uint32_t, std::string> show(const std::string& owner, NotificationContent content, Shown shown,
                                                 Events events);
  // Closes a notification that is shown (or will be once the desktop answers).
  std::expected<void, std::string> close(std::uint32_t id);
  // The owner's notifications still waiting for the desktop, and those shown
  // and not closed.
  std::vector<NotificationSummary> pending(const std::string& owner) const;
  std::vector<NotificationSummary> active(const std::string& owner) const;
  // Forgets every record: their events go nowhere from now on.
  void forget_all();

  struct Shared;  // what asynchronous callbacks may still reach

 private:
  struct Record {
    std::string owner;
    std::string title, body;
    std::uint32_t server_id = 0;  // 0 while the desktop has not answered
    bool close_when_shown = false;
    Shown shown;
    Events events;
  };

  void with_bus(std::function<void(GDBusConnection*, const std::string& error)> fn);
  void with_markup_answer(GDBusConnection* bus, std::function<void(bool reads_markup)> fn);
  void send(std::uint32_t id, const NotificationContent& content);
  void notify(GDBusConnection* bus, std::uint32_t id, NotificationContent content, bool reads_markup);
  void answered(std::uint32_t id, std::expected<std::uint32_t, std::string> server_id);
  void call_close(std::uint32_t server_id);
  void signal(const std::string& name, GVariant* parameters);
  void service_gone();
  void forget_oldest_beyond_bound();
  int waiting() const;

  Facilities& facilities_;
  NotificationSender sender_;
  std::shared_ptr<Shared> shared_;
  base::gobject_ptr<GDBusConnection> bus_;  // once connected
  std::string bus_error_;
  bool connecting_ = false;
  std::vector<std::function<void(GDBusConnection*, const std::string&)>> waiting_for_bus_;
  guint action_subscription_ = 0;
  guint service_watch_ = 0;
  // What the service said of markup; asked again of the next service.
  std::optional<bool> reads_markup_;
  bool asking_markup_ = false;
  std::vector<std::function<void(bool)>> waiting_for_markup_;
  std::uint32_t next_id_ = 1;
  std::map<std::uint32_t, Record> records_;
  std::map<std::uint32_t, std::uint32_t> by_server_id_;
};

}  // namespace tembrix::webview
