#pragma once
// Who may call what. The embedded pages, the product web origin and its
// subdomains (over HTTPS, on the origin's port) may call every granted
// command from the main window; every other page may call nothing.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tembrix::bridge {

struct Origin {
  std::string scheme;  // lower case
  std::string host;    // lower case, brackets kept for IPv6
  int port = -1;       // -1 when the origin names none
  bool operator==(const Origin&) const = default;
};

// Parses "scheme://host[:port]" (an Origin header or a page address; any path,
// query or fragment is ignored). "null", empty text, user info and anything
// malformed give std::nullopt.
std::optional<Origin> parse_origin(std::string_view text);

// The port a parsed origin really uses (443 for https without a port).
int effective_port(const Origin& origin);

enum class Context { embedded, product_origin, product_subdomain };

struct AccessRules {
  Origin embedded;  // tembrix://app
  Origin product;   // the built-in origin, e.g. https://tembrix.com
  std::string domain;

  // The built-in rules of this build.
  static AccessRules built_in();
  static AccessRules for_origin(std::string_view product_origin);

  // The execution context a calling page belongs to, if any.
  std::optional<Context> context_of(std::string_view caller_origin) const;
  // The whole check: command granted, window "main", page in a context.
  bool allows(std::string_view command, std::string_view window_label, std::string_view caller_origin) const;
};

// Every command any page may be granted: the program's own and the
// platform's facilities. The program registers exactly these (a test of the
// composition root holds the two lists equal).
std::span<const std::string_view> granted_commands();
bool is_granted_command(std::string_view command);

// The shell-open rule for addresses handed to the user's default application.
bool shell_open_allowed(std::string_view address);

}  // namespace tembrix::bridge
