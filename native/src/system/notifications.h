#pragma once
// Desktop notifications through the freedesktop service on the session bus.

#include <string>

namespace tembrix::system {

// Hands the notification to org.freedesktop.Notifications. Blocks until the
// service answers or the call fails (call it from a background task); the
// outcome is not reported, as nobody acts on it.
void show_notification(const std::string& title, const std::string& body);

}  // namespace tembrix::system
