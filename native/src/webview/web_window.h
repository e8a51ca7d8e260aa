#pragma once
// Our web-view shell: one GTK window with one WebKit view, the embedded pages
// under a custom scheme, the bridge transport and native-to-page events. It
// knows nothing of the daemon; the program plugs its bridge in through the
// hooks below.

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
#include "webview/ipc_envelope.h"

namespace tembrix::webview {

// Answers one bridge call, exactly once, on the UI thread. Copies share the
// call; when the last copy goes unanswered the call fails, so a page never
// waits forever on a dropped call.
class Responder {
 public:
  Responder(WebKitScriptMessageReply* reply, JSCContext* context);
  // `readable`: the page gets the answer itself. Callers that the access
  // rules refuse are told only that they were refused.
  void resolve(const nlohmann::ordered_json& value, bool readable) const;
  void reject(const std::string& message, bool readable) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct WindowOptions {
  std::string title;
  int width = 800, height = 600;
  // The least size of the page itself, whatever frame the window has.
  int min_width = 0, min_height = 0;
  std::string user_agent;
  std::string start_uri;
  // 32 x 32 RGBA, rows top to bottom.
  std::vector<std::uint8_t> icon_rgba;
  // Extra TLS trust: a PEM certificate accepted for one host.
  std::string trusted_cert_pem;
  std::string trusted_host;
  // The page's own background ("#rrggbb"), shown by the window and the view
  // from the first frame until the page paints; empty keeps the toolkit's.
  std::string background;
  // Ask the toolkit for its dark variant, so that its popups (a <select>'s
  // list, dialogs) match pages that are dark. On X11 it is asked for only
  // when `finish_theme` is called.
  bool prefer_dark_theme = false;
  // Test builds: let WebKitWebDriver attach through the inspector server.
  bool automation = false;
  std::string automation_name;
  // Created unshown; `show` maps it later.
  bool start_hidden = false;
};

struct WindowHooks {
  // A call through the bridge. Runs on the UI thread.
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
  static std::expected<std::unique_ptr<WebWindow>, std::string> create(WindowOptions options, WindowHooks hooks);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  // Shows the window; one minimised by `minimize` comes back, also on
  // Wayland, where a client cannot un-minimise a window and it is mapped anew.
  // An unshown window that `minimize` was asked for maps minimised.
  void show();
  void hide();
  // Shows the window, not minimised, and gives it the focus.
  void focus();
  // Minimises the window; an unshown one is minimised as soon as it is shown.
  void minimize();
  bool visible() const;
  // The desktop's start-up id of a launch that asked for this window, so
  // that the window manager lets it take the focus.
  void set_startup_id(const std::string& id);

  void load_uri(const std::string& uri);
  std::string uri() const;
  // Runs a script in whatever page shows now; the result is not awaited.
  void run_script(const std::string& script);
  // Delivers an event to the page's listeners, if `events_allowed` says so.
  // With a page identity, only the document that carries it hears the event.
  void emit(const std::string& event, const nlohmann::ordered_json& payload, const std::string& page = {});

  // Asks for what `prefer_dark_theme` left for after the first screen (on
  // X11); nothing when it was asked for at once.
  void finish_theme();

  // Calls `drawn` after each time the view has been drawn, until it
  // answers false. One watcher at a time; a new one replaces the old, and
  // `drawn` must not set another.
  void watch_draws(std::function<bool()> drawn);

  GtkWindow* gtk_window() const;
  WebKitWebView* view() const;

  // Entry of the bridge; public for the message handler only.
  void dispatch_ipc(IpcRequest request, Responder responder);

 private:
  WebWindow() = default;
  // The window manager's close button and Ctrl+W both end here.
  void request_close();
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static void on_after_paint(GdkFrameClock*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  void minimize_after_first_paint();
  void restore_from_minimised();

  GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list; destroyed in the destructor
  WebKitWebView* view_ = nullptr;
  WindowHooks hooks_;
  // Minimised by us and not brought back since. Wayland tells a client
  // nothing of minimising, so the flag is ours to keep.
  bool minimized_ = false;
  GdkFrameClock* paint_clock_ = nullptr;  // while a minimise waits for the first paint
  gulong paint_handler_ = 0;
  bool configured_ = false;  // the window system has sized the window once
  bool dark_theme_pending_ = false;
  std::function<bool()> draw_watcher_;
  gulong draw_handler_ = 0;
};

// The origin ("scheme://host[:port]") of an address, as text, or "" when it
// has no authority part.
std::string origin_of(const std::string& uri);

}  // namespace tembrix::webview
