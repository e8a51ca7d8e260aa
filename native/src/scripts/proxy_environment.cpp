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

}  // namespace tembrix::scripts
