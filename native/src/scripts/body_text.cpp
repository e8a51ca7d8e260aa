#include "scripts/body_text.h"

#include <glib.h>

#include <cerrno>

#include "base/text.h"

namespace tembrix::scripts {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

bool is_utf8_label(std::string_view name) { return name == "utf-8" || name == "utf8" || name == "unicode-1-1-utf-8"; }

// Labels for the one Western single-byte encoding; every byte is taken as the
// code point of the same number.
bool is_latin1_label(std::string_view name) {
  for (std::string_view label : {"iso-8859-1", "iso8859-1", "iso_8859-1", "iso-ir-100", "latin1", "l1", "cp819",
                                 "ibm819", "us-ascii", "ascii", "iso646-us", "ansi_x3.4-1968"}) {
    if (name == label) return true;
  }
  return false;
}

std::string from_latin1(std::string_view body) {
  std::string out;
  out.reserve(body.size() * 2);
  for (char c : body) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

// Through iconv, one U+FFFD for every byte that does not decode. False when
// iconv does not know the charset.
bool convert_with_iconv(std::string_view body, const std::string& charset, std::string& out) {
  GIConv conv = g_iconv_open("UTF-8", charset.c_str());
  if (conv == reinterpret_cast<GIConv>(-1)) return false;
  out.clear();
  out.reserve(body.size() * 2);
  gchar* in = const_cast<gchar*>(body.data());
  gsize in_left = body.size();
  char buffer[4096];
  while (in_left > 0) {
    gchar* target = buffer;
    gsize target_left = sizeof buffer;
    const gsize done = g_iconv(conv, &in, &in_left, &target, &target_left);
    const int error = errno;
    out.append(buffer, static_cast<size_t>(target - buffer));
    if (done != static_cast<gsize>(-1) || error == E2BIG) continue;
    if (error != EILSEQ && error != EINVAL) break;
    // An invalid byte, or a sequence cut off by the end of the body.
    out.append(replacement);
    ++in;
    --in_left;
  }
  // Stateful encodings may owe a final shift sequence.
  gchar* target = buffer;
  gsize target_left = sizeof buffer;
  g_iconv(conv, nullptr, nullptr, &target, &target_left);
  out.append(buffer, static_cast<size_t>(target - buffer));
  g_iconv_close(conv);
  return true;
}

}  // namespace

std::string charset_of(std::string_view content_type) {
  for (size_t at = content_type.find(';'); at != std::string_view::npos; at = content_type.find(';', at + 1)) {
    std::string_view parameter = content_type.substr(at + 1);
    parameter = parameter.substr(0, parameter.find(';'));
    parameter = base::trim(parameter);
    const auto equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (base::ascii_lower(base::trim(parameter.substr(0, equals))) != "charset") continue;
    std::string_view value = base::trim(parameter.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return base::ascii_lower(base::trim(value));
  }
  return {};
}

std::string decode_body(std::string_view body, std::string_view charset) {
  const std::string name = base::ascii_lower(charset);
  if (name.empty() || is_utf8_label(name)) return base::lossy_utf8(body);
  if (is_latin1_label(name)) return from_latin1(body);
  std::string converted;
  if (convert_with_iconv(body, name, converted)) return base::lossy_utf8(converted);
  return base::lossy_utf8(body);
}

}  // namespace tembrix::scripts
