#include "webview/web_window.h"

#include <gio/gio.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <mutex>
#include <utility>

#include "base/startup_phases.h"
#include "base/text.h"
#include "webview/embedded_assets.h"
#include "webview/ipc_envelope.h"
#include "webview/ui_thread.h"
#include "webview/window_shortcuts.h"
#include "webview/window_system.h"

namespace tembrix::webview {
namespace {

void fail_request(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* message) {
  base::error_ptr error(g_error_new_literal(G_IO_ERROR, code, message));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  auto asset = find_embedded_page(webkit_uri_scheme_request_get_path(request));
  if (!asset) {
    fail_request(request, G_IO_ERROR_NOT_FOUND, "not found");
    return;
  }
  auto stream = base::gobject_ptr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(asset->bytes.get()));
  webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(g_bytes_get_size(asset->bytes.get())),
                                   asset->mime_type);
  base::startup_phase("page file served");
}

// The relay's message: "<origin>\n<call>". Read as bytes: a page may put a
// NUL in its own call.
IpcRequest read_ipc_message(JSCValue* message) {
  IpcRequest ipc;
  if (!jsc_value_is_string(message)) return ipc;
  base::handle<GBytes, g_bytes_unref> bytes(jsc_value_to_string_as_bytes(message));
  if (!bytes) return ipc;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  const std::string_view text(data ? data : "", size);
  const auto line_end = text.find('\n');
  if (line_end == std::string_view::npos) return ipc;
  ipc.origin = std::string(text.substr(0, line_end));
  ipc.call = std::string(text.substr(line_end + 1));
  return ipc;
}

// One call from the bridge relay, posted from the relay's own script world,
// which page scripts cannot reach.
gboolean on_ipc_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  IpcRequest ipc = read_ipc_message(message);
  Responder responder(reply, jsc_value_get_context(message));
  base::startup_phase("bridge call received");
  static_cast<WebWindow*>(data)->dispatch_ipc(std::move(ipc), std::move(responder));
  return TRUE;
}

void register_page_scheme_once(WebKitWebContext* context) {
  static std::once_flag once;
  std::call_once(once, [context] {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // No web page may frame or navigate to the embedded pages: otherwise a
    // remote page could borrow their rights.
    webkit_web_context_register_uri_scheme(context, "tembrix", serve_page, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_display_isolated(security, "tembrix");
    webkit_security_manager_register_uri_scheme_as_secure(security, "tembrix");
  });
}

// `world`: null for the page's own world.
void add_top_frame_script(WebKitUserContentManager* content, std::string_view name, const char* world) {
  auto source = find_native_script(name);
  if (!source) return;
  constexpr auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  constexpr auto when = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  base::handle<WebKitUserScript, webkit_user_script_unref> script(
      world ? webkit_user_script_new_for_world(source->c_str(), frames, when, world, nullptr, nullptr)
            : webkit_user_script_new(source->c_str(), frames, when, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
}

// The bridge in the page's world, its relay and the program's handler in a
// world of their own: no page script, in the top frame or any other, can post
// to the handler or change the origin the relay sends.
void add_bridge(WebKitUserContentManager* content) {
  add_top_frame_script(content, "bridge.js", nullptr);
  add_top_frame_script(content, "bridge_relay.js", ipc_script_world);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, ipc_message_handler,
                                                                         ipc_script_world);
}

void trust_certificate(WebKitWebContext* context, const std::string& pem, const std::string& host) {
  if (pem.empty() || host.empty()) return;
  base::error_ptr error;
  auto cert = base::gobject_ptr<GTlsCertificate>::adopt(g_tls_certificate_new_from_pem(pem.c_str(), -1, error.out()));
  if (cert) webkit_web_context_allow_tls_certificate_for_host(context, cert.get(), host.c_str());
}

struct AutomationTarget {
  WebKitWebView* view;
  std::string name;
};

WebKitWebView* hand_over_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<AutomationTarget*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* target = static_cast<AutomationTarget*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, target->name.c_str());
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(hand_over_view), target);
}

bool on_wayland(GtkWidget* widget) {
#ifdef GDK_WINDOWING_WAYLAND
  return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(widget));
#else
  (void)widget;
  return false;
#endif
}

void set_icon(GtkWindow* window, const std::vector<std::uint8_t>& rgba) {
  constexpr int side = 32;
  if (rgba.size() != side * side * 4) return;
  auto* copy = static_cast<guchar*>(g_memdup2(rgba.data(), rgba.size()));
  auto pixbuf = base::gobject_ptr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
      copy, GDK_COLORSPACE_RGB, TRUE, 8, side, side, side * 4, [](guchar* pixels, gpointer) { g_free(pixels); },
      nullptr));
  gtk_window_set_icon(window, pixbuf.get());
}

// The view paints its background colour until the page has painted; the
// window's own background shows around and under it while it maps. Both get
// the page's colour, so no toolkit colour flashes before the first page.
void paint_background(GtkWidget* window, WebKitWebView* view, const std::string& colour) {
  GdkRGBA rgba;
  if (colour.empty() || !gdk_rgba_parse(&rgba, colour.c_str())) return;
  webkit_web_view_set_background_color(view, &rgba);
  auto provider = base::gobject_ptr<GtkCssProvider>::adopt(gtk_css_provider_new());
  const std::string css = "window { background-color: " + colour + "; }";
  if (!gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr)) return;
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void prefer_dark_theme() {
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

}  // namespace

struct Responder::State {
  // Shared, so that the last unreference can travel to the UI thread.
  std::shared_ptr<WebKitScriptMessageReply> reply;
  base::gobject_ptr<JSCContext> context;
  bool answered = false;

  void finish(const std::string& body, bool readable) {
    if (answered) return;
    answered = true;
    // A refused caller learns only that it was refused, never why.
    if (readable) {
      auto value = base::gobject_ptr<JSCValue>::adopt(jsc_value_new_string(context.get(), body.c_str()));
      webkit_script_message_reply_return_value(reply.get(), value.get());
    } else {
      webkit_script_message_reply_return_error_message(reply.get(), ipc_refused);
    }
    base::startup_phase("bridge call answered");
  }

  ~State() {
    if (!reply) return;
    // An unanswered call must not hang the page. The reply ends on the UI
    // thread even when answered: a worker that ran the command may hold the
    // last copy, and WebKit's objects are the UI thread's alone.
    auto end = [pending = std::move(reply), held = std::move(context), unanswered = !answered] {
      if (unanswered) webkit_script_message_reply_return_error_message(pending.get(), "no answer");
    };
    if (on_ui_thread())
      end();
    else
      post_to_ui(std::move(end));
  }
};

Responder::Responder(WebKitScriptMessageReply* reply, JSCContext* context) : state_(std::make_shared<State>()) {
  state_->reply.reset(webkit_script_message_reply_ref(reply), webkit_script_message_reply_unref);
  state_->context = base::gobject_ptr<JSCContext>::ref(context);
}

void Responder::resolve(const nlohmann::ordered_json& value, bool readable) const {
  state_->finish(encode_ok(value), readable);
}

void Responder::reject(const std::string& message, bool readable) const {
  state_->finish(encode_error(message), readable);
}

std::string origin_of(const std::string& uri) {
  const auto sep = uri.find("://");
  if (sep == std::string::npos) return "";
  const auto end = uri.find_first_of("/?#", sep + 3);
  return uri.substr(0, end);
}

std::expected<std::unique_ptr<WebWindow>, std::string> WebWindow::create(WindowOptions options, WindowHooks hooks) {
  WebKitWebContext* context = webkit_web_context_get_default();
  register_page_scheme_once(context);

  std::unique_ptr<WebWindow> self(new WebWindow);
  self->hooks_ = std::move(hooks);

  auto content = base::gobject_ptr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  add_bridge(content.get());
  auto settings = base::gobject_ptr<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_user_agent(settings.get(), options.user_agent.c_str());
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);

  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), TRUE);
  }
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content.get(), "settings", settings.get(), "is-controlled-by-automation",
                                            options.automation ? TRUE : FALSE, nullptr));
  if (!view) return std::unexpected("could not create the web view");
  base::startup_phase("view created");
  self->view_ = WEBKIT_WEB_VIEW(view);
  if (options.automation) {
    auto* target = new AutomationTarget{self->view_, options.automation_name};
    g_signal_connect_data(
        context, "automation-started", G_CALLBACK(on_automation_started), target,
        [](gpointer data, GClosure*) { delete static_cast<AutomationTarget*>(data); }, GConnectFlags(0));
  }

  self->window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(self->window_);
  gtk_window_set_title(window, options.title.c_str());
  gtk_window_set_default_size(window, options.width, options.height);
  // On the view, not as window geometry: a client-side frame (Wayland) counts
  // its header bar and shadow into the window's size.
  gtk_widget_set_size_request(view, options.min_width, options.min_height);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window, TRUE);
  set_icon(window, options.icon_rgba);
  // Loading the dark variant holds the UI thread ~17 ms. On X11 the window
  // system draws the title bar, so nothing the toolkit draws shows before the
  // page does, and the variant can wait until the first screen is up; where
  // the toolkit draws the title bar (Wayland) it is asked for at once.
  if (options.prefer_dark_theme) {
    if (on_x11_display())
      self->dark_theme_pending_ = true;
    else
      prefer_dark_theme();
  }
  paint_background(self->window_, self->view_, options.background);
  gtk_container_add(GTK_CONTAINER(window), view);

  g_signal_connect(content.get(), (std::string("script-message-with-reply-received::") + ipc_message_handler).c_str(),
                   G_CALLBACK(on_ipc_message), self.get());
  g_signal_connect(self->window_, "delete-event", G_CALLBACK(on_delete), self.get());
  watch_window_shortcuts(self->window_, self->view_, [window = self.get()] { window->request_close(); });
  g_signal_connect(self->view_, "decide-policy", G_CALLBACK(on_decide_policy), self.get());
  g_signal_connect(self->window_, "window-state-event", G_CALLBACK(on_window_state), self.get());
  g_signal_connect(self->window_, "configure-event", G_CALLBACK(on_configure), self.get());

  if (base::startup_phases_recorded()) {
    g_signal_connect_after(view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) -> gboolean {
                             base::startup_phase("view drawn");
                             return FALSE;
                           }),
                           nullptr);
  }
  webkit_web_view_load_uri(self->view_, options.start_uri.c_str());
  base::startup_phase("page load started");
  // After the load has started the web process: trusting a certificate starts
  // the network process, and the first page (embedded) needs neither. Still
  // before any page can run a script, so before any HTTPS load.
  trust_certificate(context, options.trusted_cert_pem, options.trusted_host);
  gtk_widget_show(view);
  if (!options.start_hidden) {
    gtk_widget_show(self->window_);
    gtk_window_present(window);
  }
  return self;
}

void WebWindow::finish_theme() {
  if (std::exchange(dark_theme_pending_, false)) prefer_dark_theme();
}

void WebWindow::watch_draws(std::function<bool()> drawn) {
  draw_watcher_ = std::move(drawn);
  if (draw_handler_ || !draw_watcher_) return;
  draw_handler_ =
      g_signal_connect_after(view_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) -> gboolean {
                               auto* self = static_cast<WebWindow*>(data);
                               if (!self->draw_watcher_ || !self->draw_watcher_()) {
                                 self->draw_watcher_ = nullptr;
                                 g_signal_handler_disconnect(self->view_, std::exchange(self->draw_handler_, 0));
                               }
                               return FALSE;
                             }),
                             this);
}

WebWindow::~WebWindow() {
  if (view_) g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
  if (paint_clock_) g_signal_handler_disconnect(paint_clock_, paint_handler_);
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(window_);
  }
}

void WebWindow::dispatch_ipc(IpcRequest request, Responder responder) {
  if (hooks_.ipc)
    hooks_.ipc(std::move(request), std::move(responder));
  else
    responder.reject("no bridge", false);
}

void WebWindow::request_close() {
  if (hooks_.close_requested)
    hooks_.close_requested();
  else
    hide();
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WebWindow*>(data)->request_close();
  return TRUE;  // never destroyed: the page and its state live on
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  auto* self = static_cast<WebWindow*>(data);
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* target = webkit_navigation_action_get_request(action);
  const char* target_uri = target ? webkit_uri_request_get_uri(target) : nullptr;
  if (self->hooks_.new_window && target_uri) self->hooks_.new_window(self->uri(), target_uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean WebWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  static_cast<WebWindow*>(data)->configured_ = true;
  return FALSE;
}

gboolean WebWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  // Restored by the user: X11 says so; on Wayland the window gets the focus.
  const bool restored =
      (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) && !(event->new_window_state & GDK_WINDOW_STATE_ICONIFIED);
  const bool focused =
      (event->changed_mask & GDK_WINDOW_STATE_FOCUSED) && (event->new_window_state & GDK_WINDOW_STATE_FOCUSED);
  // A window that maps minimised may be focused on its way there.
  const bool minimise_pending = self->paint_clock_ != nullptr;
  if ((restored || focused) && !minimise_pending) self->minimized_ = false;
  return FALSE;
}

void WebWindow::restore_from_minimised() {
  if (!minimized_) return;
  // No Wayland client can un-minimise its window: it is mapped anew.
  if (on_wayland(window_) && gtk_widget_get_mapped(window_)) gtk_widget_hide(window_);
  gtk_window_deiconify(GTK_WINDOW(window_));
  minimized_ = false;
}

void WebWindow::show() {
  // An unmapped window keeps a pending minimise: it maps minimised.
  if (gtk_widget_get_mapped(window_)) restore_from_minimised();
  gtk_widget_show(window_);
}

void WebWindow::hide() { gtk_widget_hide(window_); }

void WebWindow::focus() {
  // Asked for the window itself, so a pending minimise is off too.
  restore_from_minimised();
  gtk_window_present(GTK_WINDOW(window_));
}

void WebWindow::minimize() {
  minimized_ = true;
  // A Wayland surface minimised before its first frame is mapped anyway by the
  // compositor when that frame arrives, so the request waits for it.
  if (on_wayland(window_) && !gtk_widget_get_mapped(window_))
    minimize_after_first_paint();
  else
    gtk_window_iconify(GTK_WINDOW(window_));
}

void WebWindow::minimize_after_first_paint() {
  if (paint_clock_) return;
  // Mapping anew makes a new surface, configured anew.
  configured_ = false;
  gtk_widget_realize(window_);
  paint_clock_ = gtk_widget_get_frame_clock(window_);
  if (paint_clock_) paint_handler_ = g_signal_connect(paint_clock_, "after-paint", G_CALLBACK(on_after_paint), this);
}

void WebWindow::on_after_paint(GdkFrameClock* clock, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  // GTK paints once before the compositor has configured the surface; only a
  // frame drawn after that configuration is shown (and maps the window).
  if (!gtk_widget_get_mapped(self->window_) || !self->configured_) return;
  g_signal_handler_disconnect(clock, std::exchange(self->paint_handler_, 0));
  self->paint_clock_ = nullptr;
  if (self->minimized_) gtk_window_iconify(GTK_WINDOW(self->window_));
}

bool WebWindow::visible() const { return gtk_widget_get_visible(window_); }

void WebWindow::set_startup_id(const std::string& id) { gtk_window_set_startup_id(GTK_WINDOW(window_), id.c_str()); }

void WebWindow::load_uri(const std::string& uri) { webkit_web_view_load_uri(view_, uri.c_str()); }

std::string WebWindow::uri() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri ? uri : "";
}

void WebWindow::run_script(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void WebWindow::emit(const std::string& event, const nlohmann::ordered_json& payload, const std::string& page_token) {
  const std::string page = uri();
  if (!hooks_.events_allowed || !hooks_.events_allowed(page)) return;
  // Checked again inside the page: the view may have started another page
  // since, and that one must not hear it.
  const std::string script =
      "(function(){ try { if (location.protocol + '//' + location.host === " +
      base::js_string_literal(origin_of(page)) + " && window.__DESKTOP_DELIVER__) { window.__DESKTOP_DELIVER__(" +
      base::js_string_literal(event) + ", " +
      payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
      (page_token.empty() ? std::string() : ", " + base::js_string_literal(page_token)) + "); } } catch(e){} })();";
  run_script(script);
}

GtkWindow* WebWindow::gtk_window() const { return GTK_WINDOW(window_); }
WebKitWebView* WebWindow::view() const { return view_; }

}  // namespace tembrix::webview
