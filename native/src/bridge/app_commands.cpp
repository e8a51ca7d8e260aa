#include <glib.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <sstream>

#include "base/format.h"
#include "base/handle.h"
#include "bridge/facility_parts.h"
#include "config/app_config.h"
#include "webview/app_events.h"
#include "webview/facilities.h"

namespace tembrix::bridge {
namespace {

std::string this_executable() {
  base::gchar_ptr path(g_file_read_link("/proc/self/exe", nullptr));
  return path ? path.get() : "";
}

std::string package_file_list() {
  const std::string list = base::format("/var/lib/dpkg/info/{}.list", config::package_name);
  base::gchar_ptr text;
  gsize length = 0;
  if (!g_file_get_contents(list.c_str(), text.out(), &length, nullptr)) return "";
  return std::string(text.get(), length);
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

std::string bundle_type_of(const std::string& executable, const std::string& package_file_list) {
  if (executable.empty()) return "plain";
  std::istringstream lines(package_file_list);
  for (std::string line; std::getline(lines, line);)
    if (line == executable) return "deb";
  return "plain";
}

void add_app_commands(CommandTable& table, const FacilitiesPtr& facilities) {
  table.add("app.bundle_type", immediate_call([](const Invocation&) -> Answer {
              return json(bundle_type_of(this_executable(), package_file_list()));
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
