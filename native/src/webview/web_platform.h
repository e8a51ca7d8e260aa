#pragma once
// The web platform's own ways to reach the desktop, answered for the pages
// the facilities serve and refused for every other: the Notification API
// shows desktop notifications, alert / confirm / prompt and <input
// type="file"> show native dialogs, and every other permission a page asks
// for (location, camera, microphone, clipboard...) is denied to all.
//
// The engine does not say which frame asked; a request is judged by the page
// the window shows.

#include <string>
#include <vector>

namespace tembrix::webview {

class Facilities;

// Pages of these origins ("scheme://host[:port]") hold the notification
// permission from the start, so they need not ask; other allowed pages are
// granted it when they ask. Call before the window is created.
void grant_notifications_at_start(const std::vector<std::string>& notification_origins);

// Connects to the window's view; call once the facilities are attached.
void attach_web_platform(Facilities& facilities);

}  // namespace tembrix::webview
