#pragma once
// Downloading the product's install and uninstall scripts. The text that comes
// back is run, also as administrator, so nothing travels over plain HTTP
// except on the loopback interface, redirects included.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace tembrix::scripts {

inline constexpr const char* refused_http_text = "refusing to fetch script over http";

inline constexpr const char* script_user_agent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 11_0_0) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/16.0 "
    "Safari/605.1.15 TembrixDesktop/0.1";
inline constexpr const char* script_accept = "text/plain, text/x-shellscript, application/octet-stream, */*";
inline constexpr int max_redirects = 10;

struct FetchOptions {
  // From the start of the request until the body has been read, redirects
  // included.
  std::chrono::milliseconds time_limit{std::chrono::seconds(30)};
  // A PEM certificate trusted besides the system store (development builds),
  // for connections to `extra_ca_host` only (compared without case).
  std::string extra_ca_pem;
  std::string extra_ca_host;
};

// The address to download for a script argument: an "https://" address as
// given, anything else a path on `base_url` (plain concatenation). An argument
// that starts with "http://" is refused. Comparisons are byte-exact.
std::expected<std::string, std::string> resolve_script_address(std::string_view url, std::string_view base_url);

// 127.0.0.0/8 in dotted-quad form, "localhost" and "[::1]".
bool is_loopback_host(std::string_view host);
// True for plain HTTP (scheme compared without case) to a host that is not
// loopback: such an address is refused wherever it comes from.
bool plain_http_refused(std::string_view scheme, std::string_view host);

// Resolves `url` against `base_url()` and downloads it as UTF-8 text. Blocks:
// call it from a background task.
std::expected<std::string, std::string> fetch_script(const std::string& url, const FetchOptions& options = {});

}  // namespace tembrix::scripts
