#pragma once
// The platform facilities that pages reach besides the program's commands:
// application information, the window, the web view, paths, images,
// resources, menus, tray icons, notifications and dialogs. They travel
// through the same bridge, access rules and error texts.

#include <memory>
#include <span>
#include <string_view>

#include "bridge/command.h"

namespace webview {
class Facilities;
}

namespace bridge {

// Whether `command` is one of the facility commands below (the access rules
// grant them to the pages that may call anything).
bool is_facility_command(std::string_view command);
std::span<const std::string_view> facility_command_names();

void add_facility_commands(CommandTable& table, const std::shared_ptr<webview::Facilities>& facilities);

}  // namespace bridge
