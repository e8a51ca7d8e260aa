/*
 * Picks the proxy settings for a request from named variables, and strips a proxy's login from
 * text meant for display. The choice runs through an injected lookup, which
 * proxy_from_environment() fills with std::getenv, so it can also be run on made-up values.
 */
#include "scripts/proxy_environment.h"

#include <cstdlib>
#include <initializer_list>

namespace tembrix::scripts {
namespace {

std::string first_set(const EnvLookup& lookup, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = lookup(name);
    if (value && *value) return value;
  }
  return {};
}

}  // namespace

ProxyChoice choose_proxy(std::string_view scheme, const EnvLookup& lookup) {
  ProxyChoice choice;
  if (scheme == "https")
    choice.proxy = first_set(lookup, {"https_proxy", "HTTPS_PROXY"});
  else if (scheme == "http")
    choice.proxy = first_set(lookup, {"http_proxy", "HTTP_PROXY"});
  if (choice.proxy.empty()) choice.proxy = first_set(lookup, {"all_proxy", "ALL_PROXY"});
  choice.no_proxy = first_set(lookup, {"no_proxy", "NO_PROXY"});
  return choice;
}

ProxyChoice proxy_from_environment(std::string_view scheme) {
  return choose_proxy(scheme, [](const char* name) { return std::getenv(name); });
}

std::string without_proxy_credentials(std::string_view text, std::string_view proxy) {
  const size_t scheme = proxy.find("://");
  const size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  // Without a "/" after the start, find gives npos and substr simply stops at the end of the text.
  const std::string_view authority = proxy.substr(start, proxy.find('/', start) - start);
  const size_t at = authority.rfind('@');
  std::string out(text);
  if (at == std::string_view::npos || at == 0) return out;
  const std::string credentials(authority.substr(0, at + 1));
  for (size_t found; (found = out.find(credentials)) != std::string::npos;) out.erase(found, credentials.size());
  return out;
}

}  // namespace tembrix::scripts
