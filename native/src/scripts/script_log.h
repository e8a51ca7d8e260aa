#pragma once
// What the journal learns of a script download and run: the address without
// its query and credentials, the outcome and sizes. Never the script, its
// output or the values the page passed in its environment (API keys travel
// there).

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "scripts/run_script.h"

namespace tembrix::scripts {

// The text with the query, fragment and "user:password@" cut from every
// address in it ("scheme://" up to white space or a quote): a query may carry
// a code or a token.
std::string without_address_queries(std::string_view text);
// One address without the "user:password@" of its authority.
std::string without_credentials(std::string_view address);
// One address, absolute or a path, without its query, fragment and
// credentials.
std::string address_without_query(std::string_view address);

// "install script run as the user, from https://…/install.sh with 3
// variables: exit status 0, 120 bytes of output" and the like.
std::string script_outcome_line(std::string_view mode, const std::string& url, std::size_t variables,
                                const std::expected<RunScriptResult, std::string>& outcome);

void log_script_download_failed(const std::string& url, const std::string& error);
void log_script_outcome(std::string_view mode, const std::string& url, std::size_t variables,
                        const std::expected<RunScriptResult, std::string>& outcome);

}  // namespace tembrix::scripts
