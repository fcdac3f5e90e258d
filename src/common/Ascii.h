// Byte tests and case mapping for ASCII, shared by the text functions, the tagger, its tools and
// the client: each is one comparison or two, with no locale.
#pragma once

namespace corvanel::ascii {

/// [A-Z].
constexpr bool isUpper(unsigned char b) { return static_cast<unsigned char>(b - 'A') < 26; }
/// [a-z].
constexpr bool isLower(unsigned char b) { return static_cast<unsigned char>(b - 'a') < 26; }
/// [A-Za-z].
constexpr bool isLetter(unsigned char b) { return static_cast<unsigned char>((b | 0x20) - 'a') < 26; }
/// [0-9].
constexpr bool isDigit(unsigned char b) { return static_cast<unsigned char>(b - '0') < 10; }
/// [0-9A-Za-z].
constexpr bool isAlnum(unsigned char b) { return isDigit(b) || isLetter(b); }
/// [0-9A-Fa-f].
constexpr bool isHexDigit(unsigned char b) {
  return isDigit(b) || static_cast<unsigned char>((b | 0x20) - 'a') < 6;
}
/// U+0009 to U+000D and U+0020.
constexpr bool isWhitespace(unsigned char b) { return b == ' ' || static_cast<unsigned char>(b - 9) < 5; }
/// RFC 3986's unreserved characters: ALPHA / DIGIT / "-" / "." / "_" / "~".
constexpr bool isUnreserved(unsigned char b) {
  return isAlnum(b) || b == '-' || b == '.' || b == '_' || b == '~';
}

/// [A-Z] to [a-z]; every other byte as it is.
constexpr unsigned char toLower(unsigned char b) {
  return isUpper(b) ? static_cast<unsigned char>(b | 0x20) : b;
}
constexpr char toLower(char c) { return static_cast<char>(toLower(static_cast<unsigned char>(c))); }

}  // namespace corvanel::ascii
