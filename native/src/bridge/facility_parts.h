#pragma once
// The registrations of each facility's commands, for facility_commands.cpp.

#include <memory>

#include "bridge/arguments.h"
#include "bridge/command.h"

namespace tembrix::webview {
class Facilities;
}

namespace tembrix::bridge {

using FacilitiesPtr = std::shared_ptr<webview::Facilities>;

void add_app_commands(CommandTable& table, const FacilitiesPtr& facilities);
void add_window_commands(CommandTable& table, const FacilitiesPtr& facilities);
void add_webview_commands(CommandTable& table, const FacilitiesPtr& facilities);
void add_path_commands(CommandTable& table);
void add_image_commands(CommandTable& table, const FacilitiesPtr& facilities);
void add_notification_commands(CommandTable& table, const FacilitiesPtr& facilities);
void add_dialog_commands(CommandTable& table, const FacilitiesPtr& facilities);
void add_menu_commands(CommandTable& table, const FacilitiesPtr& facilities);
void add_tray_commands(CommandTable& table, const FacilitiesPtr& facilities);

// "app.bundle_type": "deb" when this program is the installed package's (the
// package manager's answer to `dpkg-query --search <executable>` names our
// package for exactly that path), "plain" otherwise.
std::string bundle_type_of(const std::string& executable, const std::string& dpkg_search_output);

}  // namespace tembrix::bridge
