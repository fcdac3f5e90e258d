// One way to write text as a JSON string, for every program of the project that writes JSON
// by hand (the command-line tool's --json output, the service's answers).
#pragma once

#include <string>
#include <string_view>

#include "common/Utf8.h"

namespace corvanel::json {

/// `text` as a JSON string, quotes included. '"' and '\' are escaped, control characters take
/// their short escapes where JSON has one ("\n", "\t", "\r", "\b", "\f") and "\u00XX"
/// otherwise, well-formed UTF-8 stands as it is, and each byte that is not UTF-8 becomes
/// U+FFFD, so that the output is always valid JSON whatever the input.
inline std::string quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  out.reserve(text.size() + 2);
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text[0]);
    std::size_t used = 1;
    switch (c) {
      case '"':
      case '\\':
        out += '\\';
        out += static_cast<char>(c);
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else if (c < 0x80) {
          out += static_cast<char>(c);
        } else if ((used = utf8::sequenceLength(text)) > 0) {
          out.append(text.substr(0, used));
        } else {
          out += "\xEF\xBF\xBD";
          used = 1;
        }
    }
    text.remove_prefix(used);
  }
  return out + "\"";
}

}  // namespace corvanel::json
