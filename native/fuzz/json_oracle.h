#pragma once
// What the program's JSON reader should accept, worked out independently of
// it: one document that nlohmann accepts, nested no deeper than the limit.

#include <algorithm>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace fuzz {

// Levels of arrays and objects; a scalar has none. Recursion is safe here:
// the engine's inputs are a few kilobytes.
inline size_t nesting_depth(const nlohmann::json& value) {
  if (!value.is_array() && !value.is_object()) return 0;
  size_t deepest = 0;
  for (const auto& member : value) deepest = std::max(deepest, nesting_depth(member));
  return deepest + 1;
}

inline bool accepted_document(std::string_view text) {
  return nlohmann::json::accept(text) &&
         nesting_depth(nlohmann::json::parse(text)) <= tembrix::base::json_nesting_limit;
}

}  // namespace fuzz
