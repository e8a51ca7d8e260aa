#pragma once
// The platform facilities that pages reach besides the program's commands:
// application information, the window, the web view, paths, images,
// resources, menus, tray icons, notifications and dialogs. They travel
// through the same bridge, access rules and error texts.

#include <memory>

#include "bridge/command.h"

namespace tembrix::webview {
class Facilities;
}

namespace tembrix::bridge {

void add_facility_commands(CommandTable& table, const std::shared_ptr<webview::Facilities>& facilities);

}  // namespace tembrix::bridge
