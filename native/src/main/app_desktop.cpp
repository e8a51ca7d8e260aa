/*
 * Lets the shell act on App through the Desktop interface by forwarding its calls. The main window
 * is looked up afresh each time, so window actions do nothing while there is none.
 */
#include "main/app_desktop.h"

#include "config/app_config.h"
#include "main/app.h"

namespace tembrix::main {

namespace {

class AppDesktop final : public shell::Desktop {
 public:
  explicit AppDesktop(App& app) : app_(app) {}

  bool has_main_window() override { return app_.main_window() != nullptr; }
  void show_and_focus_main_window() override { App::show_and_focus(app_.main_window()); }
  void run_page_script(const std::string& script) override { App::run_page_script(app_.main_window(), script); }
  void load_pages_root() override {
    if (auto* window = app_.main_window()) window->load_uri(config::pages_root);
  }
  void emit(const std::string& event, const nlohmann::ordered_json& payload) override { app_.emit(event, payload); }
  void request_exit(int code) override { app_.request_exit(code); }

 private:
  App& app_;
};

}  // namespace

// Adapters hold only a reference to App, so several made for one App are interchangeable.
std::shared_ptr<shell::Desktop> desktop_of(App& app) { return std::make_shared<AppDesktop>(app); }

}  // namespace tembrix::main
