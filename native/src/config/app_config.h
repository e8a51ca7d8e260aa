#pragma once
// The program's compiled-in configuration: identity, the main window, and the
// values fixed at build time. Nothing here is read from a file at run time.

#include <string>

namespace tembrix::config {

inline constexpr const char* product_name = "Tembrix";
inline constexpr const char* version = "0.1.0";
inline constexpr const char* identifier = "com.tembrix.desktop";
inline constexpr const char* package_name = "tembrix";
inline constexpr const char* package_description = "Tembrix Desktop — firewall between your agents and your identity";

inline constexpr const char* window_label = "main";
inline constexpr const char* window_title = "Tembrix";
inline constexpr int window_width = 1100;
inline constexpr int window_height = 760;
inline constexpr int window_min_width = 720;
inline constexpr int window_min_height = 520;
inline constexpr const char* user_agent = "Mozilla/5.0 (TembrixDesktop/0.1.0) AppleWebKit/605.1.15 (KHTML, like Gecko)";

// The boot page's background (src/index.html), shown from the window's first
// frame; the pages are dark by design, so the toolkit is asked for its dark
// variant too.
inline constexpr const char* page_background = "#0d0d0e";

// The embedded pages' scheme and root address. The host has no dot and is not
// "localhost", so that no product domain can be found in the embedded origin:
// the tray's navigation script looks for the domain anywhere in a page's
// origin. native/CMakeLists.txt refuses a domain that would be found.
inline constexpr const char* pages_scheme = "tembrix";
inline constexpr const char* pages_root = "tembrix://app/";

// The built-in product web origin ("https://host[:port]", no trailing slash).
std::string built_in_origin();
// Its host: the product domain of the access rules and the tray's script.
std::string product_domain();
// A development certificate (PEM) trusted for the origin's host besides the
// system store; empty in release builds.
std::string dev_cert_pem();
std::string support_email();
bool test_hooks();

}  // namespace tembrix::config
