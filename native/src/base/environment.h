#pragma once
// What the program finds around it: its environment variables as text, the
// program search path, and whether a path exists. Nothing is cached: every
// call looks afresh.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tembrix::base {

// The variable's value when it is set and valid UTF-8.
std::optional<std::string> utf8_variable(const char* name);

// "Exists": a status query (following links) succeeds. The type and the
// permissions of the object are not examined.
bool path_exists(const std::filesystem::path& path);

// PATH split at every ":", empty elements kept.
std::vector<std::string> split_search_path(std::string_view path_value);
// The first element + name that exists (following links); absent when PATH is
// unset or nothing matches.
std::optional<std::filesystem::path> find_on_path(const std::string& name);
std::optional<std::filesystem::path> find_in_search_path(std::string_view path_value, const std::string& name);

}  // namespace tembrix::base
