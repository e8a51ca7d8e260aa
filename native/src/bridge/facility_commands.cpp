/*
 * Fills the command table with the facility commands by calling each facility's registration in
 * turn. The path commands need only the table; the others also share the facilities object.
 */
#include "bridge/facility_commands.h"

#include "bridge/facility_parts.h"

namespace tembrix::bridge {

void add_facility_commands(CommandTable& table, const std::shared_ptr<webview::Facilities>& facilities) {
  add_app_commands(table, facilities);
  add_window_commands(table, facilities);
  add_webview_commands(table, facilities);
  add_path_commands(table);
  add_image_commands(table, facilities);
  add_notification_commands(table, facilities);
  add_dialog_commands(table, facilities);
  add_menu_commands(table, facilities);
  add_tray_commands(table, facilities);
}

}  // namespace tembrix::bridge
