// The window's one web view: where it sits and the engine's inspector.

#include "bridge/facility_parts.h"
#include "config/app_config.h"
#include "webview/developer_tools.h"
#include "webview/facilities.h"
#include "webview/web_window.h"

namespace tembrix::bridge {
namespace {

// Wraps `body` so that the window is looked up on each call rather than when the table is filled.
// A call made while there is no window fails here, so a body gets a reference and needs no null
// check. Both captures are held by value because the command outlives this function.
Command with_view(const FacilitiesPtr& facilities, std::function<Answer(webview::WebWindow&)> body) {
  return immediate_call([facilities, body = std::move(body)](const Invocation&) -> Answer {
    webview::WebWindow* window = facilities->window();
    if (!window) return std::unexpected("webview: no web view");
    return body(*window);
  });
}

}  // namespace

void add_webview_commands(CommandTable& table, const FacilitiesPtr& facilities) {
  // Answers from the constant label alone, so it does not go through with_view and works without a
  // window.
  table.add("webview.list", immediate_call([](const Invocation&) -> Answer {
              return json::array({json{{"label", config::window_label}, {"window", config::window_label}}});
            }));
  table.add("webview.position", with_view(facilities, [](webview::WebWindow& window) -> Answer {
              int x = 0, y = 0;
              // Maps the view's corner (0, 0) into the window's coordinates. GTK stores nothing
              // when it cannot translate, for instance before the widgets are realized; the zeros
              // above are then the answer.
              gtk_widget_translate_coordinates(GTK_WIDGET(window.view()), GTK_WIDGET(window.gtk_window()), 0, 0, &x,
                                               &y);
              return json{{"x", x}, {"y", y}};
            }));
  table.add(
      "webview.size", with_view(facilities, [](webview::WebWindow& window) -> Answer {
        GtkWidget* view = GTK_WIDGET(window.view());
        // Allocated sizes are in GTK's logical pixels, not multiplied by the scale factor.
        return json{{"width", gtk_widget_get_allocated_width(view)}, {"height", gtk_widget_get_allocated_height(view)}};
      }));
  table.add("webview.open_devtools", with_view(facilities, [](webview::WebWindow& window) -> Answer {
              webview::open_developer_tools(window.view());
              return json(nullptr);
            }));
  table.add("webview.close_devtools", with_view(facilities, [](webview::WebWindow& window) -> Answer {
              webview::close_developer_tools(window.view());
              return json(nullptr);
            }));
  table.add("webview.is_devtools_open", with_view(facilities, [](webview::WebWindow& window) -> Answer {
              return json(webview::developer_tools_open(window.view()));
            }));
}

}  // namespace tembrix::bridge
