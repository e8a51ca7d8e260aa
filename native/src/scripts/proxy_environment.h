#pragma once
// Proxies for script downloads, read from the environment by the program
// itself: libcurl deliberately ignores upper-case HTTP_PROXY (a CGI server puts
// a client's "Proxy:" header there), but a desktop program has no such header
// and users do set the upper-case forms.

#include <functional>
#include <string>
#include <string_view>

namespace tembrix::scripts {

struct ProxyChoice {
  std::string proxy;     // "" means a direct connection
  std::string no_proxy;  // hosts that bypass the proxy, in libcurl's syntax
};

// Looks a variable up; nullptr when unset.
using EnvLookup = std::function<const char*(const char* name)>;

// For a request of `scheme` ("http" or "https"): the scheme's own variable,
// else ALL_PROXY; each in its lower-case form first, as curl and wget read
// them. Empty values count as unset.
ProxyChoice choose_proxy(std::string_view scheme, const EnvLookup& lookup);
ProxyChoice proxy_from_environment(std::string_view scheme);

// `text` with the "user:password@" of `proxy` taken out wherever it appears:
// libcurl quotes a proxy value it cannot use whole in its error, and that
// error reaches the page and the journal.
std::string without_proxy_credentials(std::string_view text, std::string_view proxy);

}  // namespace tembrix::scripts
