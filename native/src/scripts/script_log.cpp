#include "scripts/script_log.h"

#include <glib.h>

#include <algorithm>

#include "base/format.h"

namespace tembrix::scripts {
namespace {

bool ends_address(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '>';
}

}  // namespace

// A base URL for a staging origin may carry a user name and password.
std::string without_credentials(std::string_view address) {
  const size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return std::string(address);
  const size_t host = scheme + 3;
  const size_t authority_end = std::min(address.find('/', host), address.size());
  const size_t at = address.substr(host, authority_end - host).rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  return std::string(address.substr(0, host)) + std::string(address.substr(host + at + 1));
}

std::string without_address_queries(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const size_t scheme = text.find("://", at);
    if (scheme == std::string_view::npos) break;
    size_t end = scheme + 3;
    while (end < text.size() && !ends_address(text[end])) ++end;
    const std::string_view address = text.substr(scheme, end - scheme);
    const size_t cut = address.find_first_of("?#");
    out.append(text.substr(at, scheme - at));
    out.append(without_credentials(address.substr(0, cut)));
    at = end;
  }
  out.append(text.substr(at));
  return out;
}

std::string address_without_query(std::string_view address) {
  return without_credentials(address.substr(0, address.find_first_of("?#")));
}

std::string script_outcome_line(std::string_view mode, const std::string& url, std::size_t variables,
                                const std::expected<RunScriptResult, std::string>& outcome) {
  const std::string what = base::format("script run {}, from {} with {} variable{}", mode, address_without_query(url),
                                        variables, variables == 1 ? "" : "s");
  if (!outcome) return base::format("{}: could not run: {}", what, without_address_queries(outcome.error()));
  return base::format("{}: exit status {}, {} bytes of output and {} of errors", what, outcome->exit_code,
                      outcome->stdout_text.size(), outcome->stderr_text.size());
}

void log_script_download_failed(const std::string& url, const std::string& error) {
  g_message("script download from %s failed: %s", address_without_query(url).c_str(),
            without_address_queries(error).c_str());
}

void log_script_outcome(std::string_view mode, const std::string& url, std::size_t variables,
                        const std::expected<RunScriptResult, std::string>& outcome) {
  g_message("%s", script_outcome_line(mode, url, variables, outcome).c_str());
}

}  // namespace tembrix::scripts
