#pragma once
// The pages and native scripts compiled into the program (stored compressed,
// handed out decompressed).

#include <optional>
#include <string>
#include <string_view>

#include "base/handle.h"

namespace tembrix::webview {

struct EmbeddedAsset {
  base::bytes_ptr bytes;
  const char* mime_type;
};

// The embedded pages by request path: "/" and "/index.html" give the boot
// page, "/main.js" its script; anything else is not found.
std::optional<EmbeddedAsset> find_embedded_page(std::string_view path);

// The content-security-policy source expression of the embedded main.js
// ("'sha256-…'"). No policy is set today; it is recorded for when one is.
std::string_view main_js_csp_source();

// A script the native side injects into pages, by file name.
std::optional<std::string> find_native_script(std::string_view name);

}  // namespace tembrix::webview
