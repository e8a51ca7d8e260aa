#pragma once
// Which window system the default display speaks. UI thread.

namespace tembrix::webview {

// The default display is an X11 one (not Wayland, and not none).
bool on_x11_display();

}  // namespace tembrix::webview
