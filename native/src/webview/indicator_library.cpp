/*
 * Finds a tray library at run time and fills a table of function pointers from it. The first
 * request does the loading, and its outcome, table or error, is kept and handed to later callers.
 * The table is given out only when every listed symbol was found, so a caller that has checked for
 * the error need not test single pointers.
 */
#include "webview/indicator_library.h"

#include <dlfcn.h>

#include "base/format.h"

namespace tembrix::webview {
namespace {

// Records only the first missing name, so the error points at one symbol even when several lookups
// fail. The slot's type supplies the cast, so it must match the real function.
template <class Fn>
bool bind_symbol(void* library, const char* name, Fn& slot, std::string& missing) {
  slot = reinterpret_cast<Fn>(dlsym(library, name));
  if (!slot && missing.empty()) missing = name;
  return slot != nullptr;
}

std::expected<IndicatorApi, std::string> load_indicator_api() {
  void* library = nullptr;
  std::string why;
  // The first name that loads wins. RTLD_NOW resolves the library's function references here, so
  // an unmet one fails the load and not a later call.
  for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"}) {
    // Never closed: the library registers GObject types that cannot go away.
    library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library) break;
    // Keeps the reason for the first, preferred library; the second one's failure would otherwise
    // replace it.
    if (why.empty()) why = dlerror();
  }
  if (!library) {
    g_message("no tray library (libayatana-appindicator3 or libappindicator3): %s", why.c_str());
    return std::unexpected(base::format("load tray library: {}", why));
  }
  IndicatorApi api;
  std::string missing;
  bind_symbol(library, "app_indicator_new_with_path", api.new_with_path, missing);
  bind_symbol(library, "app_indicator_set_status", api.set_status, missing);
  bind_symbol(library, "app_indicator_set_menu", api.set_menu, missing);
  bind_symbol(library, "app_indicator_set_icon_full", api.set_icon_full, missing);
  bind_symbol(library, "app_indicator_set_label", api.set_label, missing);
  bind_symbol(library, "app_indicator_set_title", api.set_title, missing);
  bind_symbol(library, "app_indicator_set_secondary_activate_target", api.set_secondary_activate_target, missing);
  if (!missing.empty()) {
    g_message("the tray library lacks %s", missing.c_str());
    return std::unexpected(base::format("load tray library: missing {}", missing));
  }
  return api;
}

}  // namespace

const std::expected<IndicatorApi, std::string>& indicator_api() {
  // A static local is initialised once, so a failure is remembered too: installing the library
  // later has no effect until the program restarts. The returned reference stays valid while the
  // program runs.
  static const auto api = load_indicator_api();
  return api;
}

}  // namespace tembrix::webview
