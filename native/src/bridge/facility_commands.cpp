#include "bridge/facility_commands.h"

#include <algorithm>
#include <array>

namespace bridge {
namespace {

// The application, window and process calls that existed before these
// (app.name, window.show, process.exit...) are registered with the program's
// platform commands and granted there.
constexpr std::array<std::string_view, 0> facility_commands = {};

}  // namespace

bool is_facility_command(std::string_view command) {
  return std::find(facility_commands.begin(), facility_commands.end(), command) != facility_commands.end();
}

void add_facility_commands(CommandTable&, const std::shared_ptr<webview::Facilities>&) {}

}  // namespace bridge
