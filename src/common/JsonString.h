// One way to write text as a JSON string, for every part of the project that writes JSON by
// hand: the JSON value's writer, the command-line tool's --json output, the service's answers.
#pragma once

#include <string>
#include <string_view>

#include "common/Utf8.h"

namespace corvanel::json {

/// Appends one byte below 0x80 as it stands in a JSON string: '"' and '\' escaped, control
/// characters with their short escapes where JSON has one ("\n", "\t", "\r", "\b", "\f") and
/// "\u00XX" otherwise, every other byte as it is.
inline void appendAscii(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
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
      } else {
        out += static_cast<char>(c);
      }
  }
}

/// `text` as a JSON string, quotes included: bytes below 0x80 as appendAscii writes them,
/// well-formed UTF-8 as it stands, and each byte that is not UTF-8 as U+FFFD, so that the output
/// is always valid JSON whatever the input.
inline std::string quoted(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text[0]);
    std::size_t used = 1;
    if (c < 0x80) {
      appendAscii(out, c);
    } else if ((used = utf8::sequenceLength(text)) > 0) {
      out.append(text.substr(0, used));
    } else {
      out += "\xEF\xBF\xBD";
      used = 1;
    }
    text.remove_prefix(used);
  }
  return out + "\"";
}

}  // namespace corvanel::json
