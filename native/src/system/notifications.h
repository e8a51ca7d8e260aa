#pragma once
// Desktop notifications through the freedesktop service on the session bus.

#include <glib.h>

#include <chrono>
#include <string>

namespace tembrix::system {

// How long a notification service may take to answer before it is given up
// on: one that hangs must not hold a worker for ever.
inline constexpr std::chrono::milliseconds notify_timeout{5000};

// Hands the notification to org.freedesktop.Notifications, under the
// program's name and icon (com.tembrix.desktop) and its desktop entry. Blocks
// until the service answers, the call fails or `notify_timeout` passes (call
// it from a background task); the outcome goes to the journal only, as nobody
// acts on it.
void show_notification(const std::string& title, const std::string& body);

}  // namespace tembrix::system
