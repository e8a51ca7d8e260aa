// Reading the main window: what the page may learn about where and how it is
// shown. Showing, hiding and focusing are the platform commands'.

#include "bridge/facility_parts.h"
#include "config/app_config.h"
#include "webview/facilities.h"
#include "webview/web_window.h"
#include "webview/window_state.h"

namespace tembrix::bridge {
namespace {

// Used by the single size commands and by window.state, so that a size has the same members in
// both.
json size_json(webview::WindowSize size) { return json{{"width", size.width}, {"height", size.height}}; }
json point_json(webview::ScreenPoint point) { return json{{"x", point.x}, {"y", point.y}}; }

// A command that reads the window; "window: no window" before it exists.
Command reading(const FacilitiesPtr& facilities, std::function<Answer(GtkWindow*, const Invocation&)> read) {
  // The window is fetched anew on each call, so the commands can be registered before it exists.
  // `read` is moved into the command, which keeps it for later calls.
  return immediate_call([facilities, read = std::move(read)](const Invocation& call) -> Answer {
    webview::WebWindow* window = facilities->window();
    if (!window) return std::unexpected("window: no window");
    return read(window->gtk_window(), call);
  });
}

// Makes a command that answers one member of window_flags. Only the pointer `name` is captured, so
// it must stay valid as long as the command does; a string literal does. It must also match a key
// exactly, because at() throws on a missing one instead of answering null.
Command flag(const FacilitiesPtr& facilities, const char* name) {
  return reading(facilities, [name](GtkWindow* window, const Invocation&) -> Answer {
    return webview::window_flags(window).at(name);
  });
}

}  // namespace

// Commands built with reading() or flag() fail while there is no window; those built with
// immediate_call directly ask nothing of the window and answer regardless. Choose between the two
// by that when adding one.
void add_window_commands(CommandTable& table, const FacilitiesPtr& facilities) {
  table.add("window.title", reading(facilities, [](GtkWindow* window, const Invocation&) -> Answer {
              // GTK returns null for a window whose title was never set. The page then gets an
              // empty string, and no JSON string is built from a null pointer.
              const char* title = gtk_window_get_title(window);
              return json(title ? title : "");
            }));
  // The label is a constant, yet this goes through reading(), so it fails without a window, while
  // window.list below still answers with the same label.
  table.add("window.label",
            reading(facilities, [](GtkWindow*, const Invocation&) -> Answer { return json(config::window_label); }));
  table.add("window.list",
            immediate_call([](const Invocation&) -> Answer { return json::array({config::window_label}); }));
  table.add("window.inner_size", reading(facilities, [](GtkWindow* window, const Invocation&) -> Answer {
              return size_json(webview::inner_size(window));
            }));
  table.add("window.outer_size", reading(facilities, [](GtkWindow* window, const Invocation&) -> Answer {
              return size_json(webview::outer_size(window));
            }));
  table.add("window.inner_position", reading(facilities, [](GtkWindow* window, const Invocation&) -> Answer {
              return point_json(webview::inner_position(window));
            }));
  table.add("window.outer_position", reading(facilities, [](GtkWindow* window, const Invocation&) -> Answer {
              return point_json(webview::outer_position(window));
            }));
  table.add("window.scale_factor", reading(facilities, [](GtkWindow* window, const Invocation&) -> Answer {
              return json(webview::scale_factor(window));
            }));
  // Command name on the left, window_flags key on the right. They are not always spelled alike:
  // "window.is_always_on_top" reads "alwaysOnTop". A new flag needs a row here and a key of that
  // name in window_flags.
  const std::pair<const char*, const char*> flags[] = {
      {"window.is_visible", "visible"},           {"window.is_focused", "focused"},
      {"window.is_maximized", "maximized"},       {"window.is_minimized", "minimized"},
      {"window.is_fullscreen", "fullscreen"},     {"window.is_decorated", "decorated"},
      {"window.is_resizable", "resizable"},       {"window.is_maximizable", "maximizable"},
      {"window.is_minimizable", "minimizable"},   {"window.is_closable", "closable"},
      {"window.is_always_on_top", "alwaysOnTop"}, {"window.is_on_all_workspaces", "onAllWorkspaces"},
  };
  // The array ends with this function, but the commands keep only pointers to its string literals,
  // which last for the whole program.
  for (const auto& [command, name] : flags) table.add(command, flag(facilities, name));
  table.add("window.state", reading(facilities, [](GtkWindow* window, const Invocation&) -> Answer {
              // Starts from the complete set of flags and adds the geometry beside them, so
              // "visible" and "innerSize" are members of one flat object. The added names must not
              // equal a flag's key, or they would replace it.
              json state = webview::window_flags(window);
              state["innerSize"] = size_json(webview::inner_size(window));
              state["outerSize"] = size_json(webview::outer_size(window));
              state["innerPosition"] = point_json(webview::inner_position(window));
              state["outerPosition"] = point_json(webview::outer_position(window));
              state["scaleFactor"] = webview::scale_factor(window);
              return state;
            }));
  // Answers from the configuration, 720 by 520 at the least, without asking the window. The
  // maximum members are present but null, so the page can tell "none given" from a number.
  table.add("window.size_constraints", immediate_call([](const Invocation&) -> Answer {
              return json{{"minWidth", config::window_min_width},
                          {"minHeight", config::window_min_height},
                          {"maxWidth", nullptr},
                          {"maxHeight", nullptr}};
            }));
  // Needs the window, since the answer depends on where it is; the three monitor commands after it
  // do not.
  table.add("window.current_monitor", reading(facilities, [](GtkWindow* window, const Invocation&) -> Answer {
              return webview::current_monitor(window);
            }));
  table.add("window.primary_monitor",
            immediate_call([](const Invocation&) -> Answer { return webview::primary_monitor(); }));
  table.add("window.available_monitors",
            immediate_call([](const Invocation&) -> Answer { return webview::available_monitors(); }));
  table.add("window.monitor_from_point", immediate_call([](const Invocation& call) -> Answer {
              // Both coordinates must come with the call; neither the window's nor the pointer's
              // position stands in for one left out.
              BRIDGE_TRY(x, required_i32(call, "x"));
              BRIDGE_TRY(y, required_i32(call, "y"));
              return webview::monitor_at({x, y});
            }));
  table.add("window.cursor_position", immediate_call([](const Invocation&) -> Answer {
              auto point = webview::cursor_position();
              // Reported as an error and not as 0, 0, which would be a valid position on the
              // screen.
              if (!point) return std::unexpected("window: the display has no pointer");
              return point_json(*point);
            }));
  table.add("window.theme", immediate_call([](const Invocation&) -> Answer { return json(webview::desktop_theme()); }));
}

}  // namespace tembrix::bridge
