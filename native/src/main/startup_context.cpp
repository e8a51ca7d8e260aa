/*
 * Builds the context and returns it only if each check passes; the first failure ends the work
 * with its own error text.
 */
#include "main/startup_context.h"

#include "config/app_config.h"
#include "webview/embedded_assets.h"

namespace tembrix::main {

std::expected<StartupContext, std::string> build_startup_context() {
  // `start_in_tray` stays false here; `run()` sets it from the command line afterwards.
  StartupContext context;
  context.rules = bridge::AccessRules::built_in();
  if (context.rules.product.scheme != "https") return std::unexpected("the built-in origin is not an HTTPS origin");
  for (const char* page : {"/index.html", "/main.js"})
    if (!webview::find_embedded_page(page)) return std::unexpected(std::string("embedded page missing: ") + page);
  // One text covers both scripts, so the error does not tell which is missing.
  if (!webview::find_native_script("bridge.js") || !webview::find_native_script("bridge_relay.js"))
    return std::unexpected("embedded bridge script missing");
  return context;
}

}  // namespace tembrix::main
