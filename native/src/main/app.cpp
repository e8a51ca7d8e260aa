#include "main/app.h"

#include <cstdlib>

#include "config/app_config.h"
#include "config/program_icon.h"
#include "webview/ui_thread.h"

namespace tembrix::main {

namespace {

// The dispatcher's answers travel back as the reply to the relay's message.
class ResponderReply final : public bridge::Reply {
 public:
  explicit ResponderReply(webview::Responder responder) : responder_(std::move(responder)) {}
  void resolve(const bridge::json& value, bool readable) override { responder_.resolve(value, readable); }
  void reject(const std::string& message, bool readable) override { responder_.reject(message, readable); }

 private:
  webview::Responder responder_;
};

}  // namespace

App::App(StartupContext context)
    : rules_(std::move(context.rules)), start_in_tray_(context.start_in_tray), loop_(g_main_loop_new(nullptr, FALSE)) {
  dispatcher_ = std::make_unique<bridge::Dispatcher>(rules_, commands_);
  // Stays in force until set_close_rule() replaces it.
  close_rule_ = [](webview::WebWindow& window) { window.hide(); };
}

App::~App() {
  // The window's hooks capture this. Members declared after window_, such as close_rule_, would
  // otherwise be destroyed before it, so the window goes first, while the rest of App is whole.
  window_.reset();
  g_main_loop_unref(loop_);
}

std::expected<void, std::string> App::create_main_window() {
  webview::WindowOptions options;
  options.title = config::window_title;
  options.width = config::window_width;
  options.height = config::window_height;
  options.min_width = config::window_min_width;
  options.min_height = config::window_min_height;
  options.user_agent = config::user_agent;
  options.start_uri = config::pages_root;
  options.icon_rgba = config::program_icon_rgba();
  options.background = config::page_background;
  options.prefer_dark_theme = true;
  options.trusted_cert_pem = config::dev_cert_pem();
  options.trusted_host = rules_.product.host;
  // Needs both the test hooks and the environment variable; either one alone leaves automation
  // off.
  options.automation = config::test_hooks() && std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  options.automation_name = "tembrix-desktop";
  options.start_hidden = start_in_tray_;

  webview::WindowHooks hooks;
  hooks.ipc = [this](webview::IpcRequest request, webview::Responder responder) {
    // The reply owns the responder and is itself shared, so an answer can still be given after
    // this hook has returned.
    dispatcher_->handle(request, std::make_shared<ResponderReply>(std::move(responder)));
  };
  hooks.events_allowed = [this](const std::string& page_uri) {
    return rules_.context_of(webview::origin_of(page_uri)).has_value();
  };
  hooks.new_window = [this](const std::string& page_uri, const std::string& target) {
    // Only a page with rights may hand an address to the desktop, and only one
    // the shell-open rule accepts.
    if (!rules_.context_of(webview::origin_of(page_uri)) || !bridge::shell_open_allowed(target)) return;
    // With no such command in the table, or when prepare() yields no work, the request is dropped
    // silently. Otherwise the work runs here, before the hook returns.
    if (const auto* open = commands_.find("shell.open")) {
      bridge::Invocation call{"shell.open", {{"path", target}}, false};
      if (auto work = open->prepare(call)) (*work)();
    }
  };
  hooks.close_requested = [this] {
    // window_ is empty until create() has succeeded. The rule is looked up at each close, so a
    // rule set later also applies to an existing window.
    if (window_) close_rule_(*window_);
  };
  auto window = webview::WebWindow::create(std::move(options), std::move(hooks));
  if (!window) return std::unexpected(window.error());
  window_ = std::move(*window);
  // Called in order of registration; after a failed create() none of them runs.
  for (const auto& created : window_created_) created(*window_);
  return {};
}

void App::show_and_focus(webview::WebWindow* window) {
  if (!window) return;
  window->show();
  window->focus();
}

void App::run_page_script(webview::WebWindow* window, const std::string& script) {
  if (window) window->run_script(script);
}

void App::emit(const std::string& event, const nlohmann::ordered_json& payload) {
  // An event sent before the window exists is dropped, not queued.
  if (window_) window_->emit(event, payload);
}

void App::emit_nav(const std::string& target) { emit("tembrix://nav", target); }

void App::request_exit(int code) {
  // Setting the code and quitting happen together on the UI thread, code first, so run_loop()
  // reads the new value once the loop returns.
  webview::post_to_ui([this, code] {
    exit_code_ = code;
    g_main_loop_quit(loop_);
  });
}

int App::run_loop() {
  g_main_loop_run(loop_);
  return exit_code_;
}

}  // namespace tembrix::main
