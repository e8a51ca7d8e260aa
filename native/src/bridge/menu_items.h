#pragma once
// Menu items as pages write them: {id, text, kind, enabled, checked,
// accelerator, items}. kind is "normal", "check", "separator" or "submenu";
// without it, an item with items is a submenu and one with a boolean
// `checked` a check item.

#include "bridge/arguments.h"
#include "webview/menu_model.h"

namespace tembrix::bridge {

Decoded<std::vector<webview::MenuItem>> decode_menu_items(const Invocation& call, const std::string& key);
json describe_menu_item(const webview::MenuItem& item);

}  // namespace tembrix::bridge
