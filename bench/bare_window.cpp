// The least a GTK + WebKitGTK program pays: one window, one web view, a tiny
// page served from a custom scheme. The benchmarks set the program against it.
//
// It prints, on standard output, CLOCK_MONOTONIC times in nanoseconds:
//   bare loaded <ns>    the view's load finished
//   bare script <ns>    the page's first script ran
// With BARE_IPC=<n> in the environment the page times n round trips through a
// bridge-like scheme (sequential, then 8 in flight; BARE_AUTOMATION=1 makes
// the view one controlled by automation first), prints
//   bare ipc <json>
// and the window quits. With BARE_ENDURE=<n>,<quiet ms> the page makes a
// tenth of n calls, waits the quiet, prints "bare endure start", makes n
// calls ("bare endure after") and waits the quiet again ("bare endure
// settled"): the endurance run reads its processes' memory at each line, and
// then ends the window. BARE_USER_SCRIPT=<file> injects that script at
// document start, and BARE_RELAY_SCRIPT=<file> that one in the program's
// bridge world, where a message handler named as the program's answers every
// call at once: given the program's bridge.js and bridge_relay.js, calls go
// through its `__DESKTOP__.core.invoke` with nothing behind them. With BARE_URI=<https address> it shows that page
// instead (BARE_CERT=<PEM file> trusts that certificate for the address's
// host), so an idle figure can compare like with like. With
// TEMBRIX_TEST_PHASES=<file> it appends the phases of its start ("<name>
// <ns>" lines) to the file, as the program's test build does.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

namespace {

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void say(const char* what, const char* rest = nullptr) {
  if (rest)
    std::printf("bare %s %s\n", what, rest);
  else
    std::printf("bare %s %lld\n", what, monotonic_ns());
  std::fflush(stdout);
}

FILE* phases = nullptr;

void phase(const char* name) {
  if (!phases) return;
  std::fprintf(phases, "%s %lld\n", name, monotonic_ns());
  std::fflush(phases);
}

gboolean on_draw(GtkWidget*, cairo_t*, gpointer) {
  phase("view drawn");
  return FALSE;
}

void fail_request(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// bare://localhost/ and /main.js from the compiled-in bundle.
void serve_page(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == "/" || path.empty()) path = "/index.html";
  const char* mime = path.ends_with(".js") ? "text/javascript" : "text/html";
  GBytes* bytes = g_resources_lookup_data(("/bench/bare" + path).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) {
    fail_request(request, "not found");
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)), mime);
  g_object_unref(stream);
  g_bytes_unref(bytes);
  phase("page file served");
}

// Answers at once with a small envelope, readable by the calling origin: the
// floor under any bridge built on a custom scheme.
void serve_ipc(WebKitURISchemeRequest* request, gpointer) {
  static const char body[] = R"({"ok":true,"value":null})";
  SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = in ? soup_message_headers_get_one(in, "Origin") : nullptr;
  GInputStream* stream = g_memory_input_stream_new_from_data(body, sizeof body - 1, nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, sizeof body - 1);
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(out, "Cache-Control", "no-store");
  if (origin) soup_message_headers_append(out, "Access-Control-Allow-Origin", origin);
  webkit_uri_scheme_response_set_http_headers(response, out);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) say("loaded");
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(value);
  if (std::strcmp(text, "script") == 0) {
    say("script");
  } else if (std::strncmp(text, "ipc ", 4) == 0) {
    say("ipc", text + 4);
    gtk_main_quit();
  } else if (std::strncmp(text, "endure ", 7) == 0) {
    say("endure", text + 7);
    // After its last reading the endurance run ends the window itself.
    if (std::strncmp(text + 7, "failed", 6) == 0) gtk_main_quit();
  }
  g_free(text);
}

// The program's bridge relay and message handler (webview/ipc_envelope.h).
constexpr const char* bridge_world = "tembrix-bridge";
constexpr const char* bridge_handler = "tembrixIpc";

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":true,\"value\":null}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

void trust_certificate(WebKitWebContext* context, const char* pem_file, const std::string& uri) {
  if (!pem_file || !*pem_file) return;
  GError* error = nullptr;
  GTlsCertificate* cert = g_tls_certificate_new_from_file(pem_file, &error);
  if (!cert) {
    std::fprintf(stderr, "bare: %s\n", error->message);
    g_error_free(error);
    return;
  }
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (parsed && g_uri_get_host(parsed))
    webkit_web_context_allow_tls_certificate_for_host(context, cert, g_uri_get_host(parsed));
  if (parsed) g_uri_unref(parsed);
  g_object_unref(cert);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* file = std::getenv("TEMBRIX_TEST_PHASES"); file && *file) phases = std::fopen(file, "a");
  phase("main");
  gtk_init(&argc, &argv);
  phase("toolkit ready");

  WebKitWebContext* context = webkit_web_context_get_default();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_web_context_register_uri_scheme(context, "bare", serve_page, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, "bare");
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_web_context_register_uri_scheme(context, "bare-ipc", serve_ipc, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare-ipc");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare-ipc");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // For telling what the program's page-side bridge costs from what the engine
  // costs (see the header).
  for (const auto& [variable, world] : {std::pair{"BARE_USER_SCRIPT", static_cast<const char*>(nullptr)},
                                        std::pair{"BARE_RELAY_SCRIPT", bridge_world}}) {
    const char* file = std::getenv(variable);
    gchar* text = nullptr;
    if (!file || !*file || !g_file_get_contents(file, &text, nullptr, nullptr)) continue;
    constexpr auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
    constexpr auto when = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
    WebKitUserScript* script = world ? webkit_user_script_new_for_world(text, frames, when, world, nullptr, nullptr)
                                     : webkit_user_script_new(text, frames, when, nullptr, nullptr);
    g_free(text);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + bridge_handler).c_str(),
                   G_CALLBACK(on_bridge_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, bridge_handler, bridge_world);
  g_signal_connect(content, "script-message-received::bare", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "bare");

  // BARE_AUTOMATION=1: a view controlled by automation, as the program's test
  // build is under WebKitWebDriver, so its cost on each call can be told apart.
  const bool automation = std::getenv("BARE_AUTOMATION") != nullptr;
  if (automation) webkit_web_context_set_automation_allowed(context, TRUE);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                            "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  phase("view created");
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare");
  // The program's window size, so both draw the same area.
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  const char* ipc = std::getenv("BARE_IPC");
  const char* uri = std::getenv("BARE_URI");
  const char* endure = std::getenv("BARE_ENDURE");
  std::string start = ipc ? std::string("bare://localhost/?ipc=") + ipc : "bare://localhost/";
  if (endure && *endure) start = std::string("bare://localhost/?endure=") + endure;
  if (uri && *uri) {
    start = uri;
    trust_certificate(context, std::getenv("BARE_CERT"), start);
  }
  if (phases) g_signal_connect_after(view, "draw", G_CALLBACK(on_draw), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), start.c_str());
  phase("page load started");
  gtk_widget_show_all(window);
  phase("window created");
  gtk_main();
  return 0;
}
