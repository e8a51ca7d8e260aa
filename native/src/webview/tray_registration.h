#pragma once
// Recovery from the indicator library's start-up race. Debian 12's library
// (0.5.92) looks for the tray watcher and for its own bus connection at the
// same time. When the watcher's answer comes first, it never registers and
// never tries again: on a busy desktop the icon silently stays away. An icon
// that is still not connected to a watcher that is there, two looks in a row,
// is therefore built anew. Private to the tray. UI thread only.

#include <gio/gio.h>

#include <functional>
#include <string>

#include "base/handle.h"
#include "webview/indicator_library.h"

namespace tembrix::webview {

// The bus name of the tray watcher, which panels own.
inline constexpr const char* tray_watcher_name = "org.kde.StatusNotifierWatcher";

struct RegistrationHooks {
  // The icon's current indicator; none when building it again failed.
  std::function<AppIndicator*()> indicator;
  // Replaces the indicator with a new one.
  std::function<void()> rebuild;
};

// Follows one icon's registration for a while after it is built. Without a
// bus there is nothing to follow: the library shows an X11 icon.
class TrayRegistration {
 public:
  // `id` names the icon in the journal.
  TrayRegistration(std::string id, base::gobject_ptr<GDBusConnection> bus, RegistrationHooks hooks);
  ~TrayRegistration();
  TrayRegistration(const TrayRegistration&) = delete;
  TrayRegistration& operator=(const TrayRegistration&) = delete;

 private:
  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self);
  static gboolean on_look_timer(gpointer data);
  void stop_looking();
  void weigh_look();

  std::string id_;
  base::gobject_ptr<GDBusConnection> bus_;
  RegistrationHooks hooks_;
  // The bus says when a watcher comes and goes, so there is only something
  // to look at, on a timer, while one is there.
  guint watch_id_ = 0;
  guint look_timer_ = 0;
  int looks_left_;
  int stuck_looks_ = 0;
  int rebuilds_ = 0;
  bool said_registered_ = false;
};

}  // namespace tembrix::webview
