/*
 * Looks up pages and scripts in the GResource bundle linked into the program. Pages pass through a
 * fixed list of request paths that also sets the MIME type, while native scripts are found by file
 * name under their own prefix.
 */
#include "webview/embedded_assets.h"

#include <gio/gio.h>

#include "script_digests.h"

extern "C" GResource* tembrix_pages_get_resource(void);

namespace tembrix::webview {
namespace {

base::bytes_ptr lookup(const std::string& path) {
  // No error is collected: a missing path simply gives null, which both finders turn into nullopt.
  return base::bytes_ptr(
      g_resource_lookup_data(tembrix_pages_get_resource(), path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
}

}  // namespace

std::optional<EmbeddedAsset> find_embedded_page(std::string_view path) {
  // An explicit allow list: nothing else in the bundle is ever served.
  const char* file = nullptr;
  const char* mime = nullptr;
  if (path == "/" || path == "/index.html") {
    file = "index.html";
    mime = "text/html";
  } else if (path == "/main.js") {
    file = "main.js";
    mime = "text/javascript";
  } else {
    return std::nullopt;
  }
  auto bytes = lookup(std::string("/com/tembrix/desktop/pages/") + file);
  if (!bytes) return std::nullopt;
  return EmbeddedAsset{std::move(bytes), mime};
}

// The leading :: picks the global constant, which this function's own name would otherwise hide.
std::string_view main_js_csp_source() { return ::main_js_csp_source; }

std::optional<std::string> find_native_script(std::string_view name) {
  auto bytes = lookup("/com/tembrix/desktop/native/" + std::string(name));
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  // The size is passed because resource data need not end at a NUL.
  return std::string(data, size);
}

}  // namespace tembrix::webview
