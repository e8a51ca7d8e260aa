// The access rules: origin parsing, which context a caller belongs to, and
// the shell-open rule.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "bridge/access_rules.h"
#include "config/app_config.h"
#include "fuzz_check.h"

namespace {

using tembrix::bridge::Context;
using tembrix::bridge::Origin;

// Product origins of differently shaped builds.
constexpr std::array<std::string_view, 5> product_origins = {"https://tembrix.com", "https://localhost:8443",
                                                             "https://app.example.test", "https://[::1]:9443",
                                                             "https://tembrix.com:443"};

// std::regex recurses per character; the reference is asked only about
// inputs short enough for that.
constexpr std::size_t regex_limit = 512;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string serialise(const Origin& origin) {
  std::string out = origin.scheme + "://" + origin.host;
  if (origin.port >= 0) out += ":" + std::to_string(origin.port);
  return out;
}

std::string shown_origin(const std::optional<Origin>& origin) { return origin ? serialise(*origin) : "none"; }

// "scheme://host[:port]" followed by nothing or by a path, query or fragment,
// as a regular expression: a letter-led scheme, a bracketed IPv6 host or a
// host of letters, digits, "-", "." and "_", one to five port digits.
std::optional<Origin> reference_origin(std::string_view text) {
  static const std::regex pattern(
      R"(^([A-Za-z][A-Za-z0-9+.\-]*)://(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9._\-]+)(?::([0-9]{1,5}))?(?=[/?#]|$))");
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_search(text.begin(), text.end(), match, pattern)) return std::nullopt;
  Origin origin{lower(match.str(1)), lower(match.str(2)), -1};
  if (match[3].matched) {
    origin.port = std::stoi(match.str(3));
    if (origin.port > 65535) return std::nullopt;
  }
  return origin;
}

int reference_port(const Origin& origin) {
  if (origin.port >= 0) return origin.port;
  return origin.scheme == "https" ? 443 : origin.scheme == "http" ? 80 : -1;
}

std::optional<Context> reference_context(const Origin& product, const std::optional<Origin>& caller) {
  if (!caller) return std::nullopt;
  if (caller->scheme == "tembrix" && caller->host == "app" && caller->port == -1) return Context::embedded;
  if (caller->scheme != "https" || reference_port(*caller) != reference_port(product)) return std::nullopt;
  if (caller->host == product.host) return Context::product_origin;
  const std::string suffix = "." + product.host;
  if (caller->host.size() > suffix.size() && caller->host.ends_with(suffix)) return Context::product_subdomain;
  return std::nullopt;
}

std::string shown_context(const std::optional<Context>& context) {
  if (!context) return "none";
  switch (*context) {
    case Context::embedded: return "embedded";
    case Context::product_origin: return "product origin";
    case Context::product_subdomain: return "product subdomain";
  }
  return "?";
}

void check_parse(std::string_view text) {
  const auto origin = tembrix::bridge::parse_origin(text);
  if (text.size() <= regex_limit) {
    const auto expected = reference_origin(text);
    FUZZ_CHECK(origin == expected,
               fuzz::shown(text) + ": got " + shown_origin(origin) + ", want " + shown_origin(expected));
  }
  if (!origin) return;
  FUZZ_CHECK(origin->scheme == lower(origin->scheme) && origin->host == lower(origin->host), serialise(*origin));
  FUZZ_CHECK(origin->port >= -1 && origin->port <= 65535, serialise(*origin));
  // What was accepted reads back the same, alone or with a path after it.
  const std::string again = serialise(*origin);
  FUZZ_CHECK(tembrix::bridge::parse_origin(again) == origin, fuzz::shown(text) + " -> " + again);
  FUZZ_CHECK(tembrix::bridge::parse_origin(again + "/index.html?x#y") == origin, again);
  FUZZ_CHECK(tembrix::bridge::parse_origin(upper(text)) == origin, fuzz::shown(text));
}

void check_context(const tembrix::bridge::AccessRules& rules, const Origin& product, const std::string& caller) {
  const auto context = rules.context_of(caller);
  const auto expected = reference_context(product, tembrix::bridge::parse_origin(caller));
  FUZZ_CHECK(context == expected, fuzz::shown(caller) + " under " + serialise(product) + ": got " +
                                      shown_context(context) + ", want " + shown_context(expected));
  FUZZ_CHECK(rules.context_of(upper(caller)) == context, fuzz::shown(caller));
  for (std::string_view command : {"run_remote_script_admin", "event.listen", "shell.open", "no_such_command"}) {
    const bool granted = tembrix::bridge::is_granted_command(command);
    FUZZ_CHECK(rules.allows(command, tembrix::config::window_label, caller) == (granted && context.has_value()),
               caller);
    FUZZ_CHECK(!rules.allows(command, "Main", caller), caller);
  }
}

// Addresses built to look like the product origin without being it: none of
// them may land in a context.
void check_look_alikes(const tembrix::bridge::AccessRules& rules, const Origin& product, std::string_view noise) {
  // A label of the noise's letters and digits only, so it cannot end the host.
  std::string label;
  for (char c : noise)
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) label += c;
  const std::string host = product.host;
  // "localhost.localhost" is a real subdomain of a dotless domain.
  if (label.empty() || label.ends_with(host)) label += "x";
  const std::string port = product.port >= 0 ? ":" + std::to_string(product.port) : "";
  const std::string other_port = ":" + std::to_string(reference_port(product) == 1 ? 2 : 1);
  const std::string look_alikes[] = {
      "https://" + host + "." + label + port,  // the product host as a subdomain of another
      "https://" + label + host + port,        // glued on the left
      "https://" + host + label + port,        // glued on the right
      "https://" + label + "-" + host + port,  // a hyphen is no label boundary
      "http://" + host + port,                 // plain HTTP
      "http://" + label + "." + host + port,
      "https://" + host + other_port,  // another port
      "https://" + label + "." + host + other_port,
      "https://" + host + port + "@" + label,  // user info
      "https://" + label + "@" + host + port,
      "wss://" + host + port,    // another scheme
      "tembrix://app:" + label,  // the embedded pages on a port
      "tembrix://app." + label,
      "tembrix://" + label + ".app",
      "null",
      "",
  };
  for (const std::string& caller : look_alikes) {
    const auto context = rules.context_of(caller);
    FUZZ_CHECK(!context, fuzz::shown(caller) + " under " + serialise(product) + " is " + shown_context(context));
  }
}

void check_shell_open(std::string_view address) {
  const bool allowed = tembrix::bridge::shell_open_allowed(address);
  if (address.size() <= regex_limit && is_ascii(address)) {
    // The configured rule, "^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+", with
    // "." as the rule's engine reads it: any character but a line feed.
    static const std::regex rule(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+))[^\n]+)");
    const bool expected = std::regex_search(address.begin(), address.end(), rule);
    FUZZ_CHECK(allowed == expected, fuzz::shown(address) + (allowed ? " allowed" : " refused"));
  }
  if (allowed) {
    FUZZ_CHECK(address.starts_with("mailto:") || address.starts_with("tel:") || address.starts_with("http://") ||
                   address.starts_with("https://"),
               fuzz::shown(address));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::string_view product_text = product_origins[input.byte() % product_origins.size()];
  const std::string_view text = input.rest();

  check_parse(text);
  check_shell_open(text);

  const auto rules = tembrix::bridge::AccessRules::for_origin(product_text);
  const auto product = tembrix::bridge::parse_origin(product_text);
  FUZZ_CHECK(product && rules.product == *product && rules.domain == product->host, std::string(product_text));
  check_context(rules, *product, std::string(text));
  for (std::string_view prefix : {"https://", "https://x.", "tembrix://", "http://"})
    check_context(rules, *product, std::string(prefix) + std::string(text));
  check_look_alikes(rules, *product, text);
  return 0;
}
