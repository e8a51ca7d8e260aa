#pragma once
// Our web-view shell: one GTK window with one WebKit view, the embedded pages
// under a custom scheme, the bridge transport and native-to-page events. It
// knows nothing of the daemon; the program plugs its bridge in through the
// handlers below.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/handle.h"

namespace webview {

// One request that reached the bridge scheme.
struct IpcRequest {
  std::string origin;                // the Origin header; empty when absent
  std::optional<std::string> header;  // the X-Ipc header
};

// Answers one bridge request, exactly once, on the UI thread. Copies share the
// request; when the last copy goes unanswered the request fails, so a page
// never waits forever on a dropped call.
class Responder {
 public:
  Responder(WebKitURISchemeRequest* request, std::string origin);
  // `allow_origin`: echo Access-Control-Allow-Origin so the page can read the
  // answer. Callers that the access rules refuse never get it.
  void resolve(const nlohmann::ordered_json& value, bool allow_origin) const;
  void reject(const std::string& message, bool allow_origin) const;
  const std::string& origin() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct WindowOptions {
  std::string title;
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;
  std::string user_agent;
  std::string start_uri;
  // 32 x 32 RGBA, rows top to bottom.
  std::vector<std::uint8_t> icon_rgba;
  // Extra TLS trust: a PEM certificate accepted for one host.
  std::string trusted_cert_pem;
  std::string trusted_host;
  // Test builds: let WebKitWebDriver attach through the inspector server.
  bool automation = false;
  std::string automation_name;
};

struct WindowHandlers {
  // A call through the bridge scheme. Runs on the UI thread.
  std::function<void(IpcRequest, Responder)> ipc;
  // Whether events may be delivered into the page at this address.
  std::function<bool(const std::string& page_uri)> events_allowed;
  // A page asked for a new window (window.open, a link the click rule missed).
  std::function<void(const std::string& page_uri, const std::string& target_uri)> new_window;
  // The user or the window manager asked to close the window.
  std::function<void()> close_requested;
};

class WebWindow {
 public:
  static std::expected<std::unique_ptr<WebWindow>, std::string> create(WindowOptions options,
                                                                      WindowHandlers handlers);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  void show();
  void hide();
  void focus();
  void minimize();
  bool visible() const;

  void load_uri(const std::string& uri);
  std::string uri() const;
  // Runs a script in whatever page shows now; the result is not awaited.
  void run_script(const std::string& script);
  // Delivers an event to the page's listeners, if `events_allowed` says so.
  // With a page identity, only the document that carries it hears the event.
  void emit(const std::string& event, const nlohmann::ordered_json& payload, const std::string& page = {});

  GtkWindow* gtk_window() const;
  WebKitWebView* view() const;

  // Entry of the bridge scheme; public for the scheme callback only.
  void dispatch_ipc(IpcRequest request, Responder responder);

 private:
  WebWindow() = default;
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);

  GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list; destroyed in the destructor
  WebKitWebView* view_ = nullptr;
  WindowHandlers handlers_;
};

// The origin ("scheme://host[:port]") of an address, as text, or "" when it
// has no authority part.
std::string origin_of(const std::string& uri);

}  // namespace webview
