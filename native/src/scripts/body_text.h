#pragma once
// Turning a downloaded body into UTF-8 text by the charset its Content-Type
// declares.

#include <string>
#include <string_view>

namespace tembrix::scripts {

// The charset parameter of a Content-Type value, lower-cased and unquoted;
// empty when there is none.
std::string charset_of(std::string_view content_type);

// The body as UTF-8: decoded from `charset` (empty: UTF-8). Bytes that do not
// decode become U+FFFD; an unknown charset is read as UTF-8.
std::string decode_body(std::string_view body, std::string_view charset);

}  // namespace tembrix::scripts
