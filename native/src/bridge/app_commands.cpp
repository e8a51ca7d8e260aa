#include <glib.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <sstream>

#include "base/format.h"
#include "base/handle.h"
#include "base/process.h"
#include "base/text.h"
#include "bridge/facility_parts.h"
#include "bridge/platform_commands.h"
#include "config/app_config.h"
#include "webview/app_events.h"
#include "webview/facilities.h"

namespace tembrix::bridge {
namespace {

// Asked of the package manager, never read from its database: its files are
// its own business. Empty where there is no dpkg or it knows no such path.
std::string dpkg_search(const std::string& executable) {
  if (executable.empty()) return "";
  auto outcome = base::run_and_wait({.argv = {"dpkg-query", "--search", executable}, .out = base::Stdio::pipe});
  if (!outcome) {
    g_debug("bundle type: dpkg-query not run: %s", outcome.error().message.c_str());
    return "";
  }
  return outcome->exit_code == 0 ? outcome->out : "";
}

json platform_version() {
  return json{
      {"webkit",
       base::format("{}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version())},
      {"gtk", base::format("{}.{}.{}", gtk_get_major_version(), gtk_get_minor_version(), gtk_get_micro_version())}};
}

Decoded<webview::AppEvent> app_event(const Invocation& call) {
  BRIDGE_TRY(name, required_string(call, "event"));
  auto event = webview::app_event_named(name);
  if (!event)
    return std::unexpected(invalid_args(
        "event", call.command,
        base::format("unknown application event {}, expected theme, focus or visibility", json(name).dump())));
  return *event;
}

}  // namespace

std::string bundle_type_of(const std::string& executable, const std::string& dpkg_search_output) {
  if (executable.empty()) return "plain";
  // Lines "package[, package...]: path"; diversions say "diversion by ...".
  std::istringstream lines(dpkg_search_output);
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(": ");
    if (colon == std::string::npos || line.substr(colon + 2) != executable) continue;
    std::istringstream packages(line.substr(0, colon));
    for (std::string package; std::getline(packages, package, ',');)
      if (base::trim(package) == config::package_name) return "deb";
  }
  return "plain";
}

void add_app_commands(CommandTable& table, const FacilitiesPtr& facilities) {
  // dpkg-query is a child: never on the UI thread.
  table.add("app.bundle_type", no_args(Runs::background, [] {
              const std::string executable = program_file();
              return Answer(json(bundle_type_of(executable, dpkg_search(executable))));
            }));
  table.add("app.platform_version", immediate_call([](const Invocation&) -> Answer { return platform_version(); }));
  // One window, always.
  table.add("app.multi_window", immediate_call([](const Invocation&) -> Answer { return json(false); }));
  table.add("app.add_listener", immediate_call([facilities](const Invocation& call) -> Answer {
              BRIDGE_TRY(event, app_event(call));
              facilities->get<webview::AppEvents>().watch(event);
              return json(webview::app_event_channel(event));
            }));
  table.add("app.remove_listener", immediate_call([](const Invocation& call) -> Answer {
              BRIDGE_TRY(event, app_event(call));
              (void)event;  // watching the window costs nothing once started
              return json(nullptr);
            }));
}

}  // namespace tembrix::bridge
