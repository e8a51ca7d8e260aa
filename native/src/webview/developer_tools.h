#pragma once
// The engine's own inspector for the page of a view. Developer extras are
// switched on only when a page first asks for the inspector. UI thread.

#include <webkit2/webkit2.h>

namespace tembrix::webview {

void open_developer_tools(WebKitWebView* view);
void close_developer_tools(WebKitWebView* view);
bool developer_tools_open(WebKitWebView* view);

}  // namespace tembrix::webview
