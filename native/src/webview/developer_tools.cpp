/*
 * Opens, closes and queries the WebKit inspector of a view. The developer extras setting doubles
 * as the sign that an inspector may exist: opening turns it on, and the other two stop early while
 * it is off.
 */
#include "webview/developer_tools.h"

namespace tembrix::webview {

void open_developer_tools(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (!webkit_settings_get_enable_developer_extras(settings))
    webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_web_inspector_show(webkit_web_view_get_inspector(view));
}

void close_developer_tools(WebKitWebView* view) {
  // Asking for the inspector of a view that never had one would build it.
  if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view))) return;
  webkit_web_inspector_close(webkit_web_view_get_inspector(view));
}

bool developer_tools_open(WebKitWebView* view) {
  if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view))) return false;
  // Counts as open while the inspector has a web view of its own.
  return webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(view)) != nullptr;
}

}  // namespace tembrix::webview
