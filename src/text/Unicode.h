// The two character classes the text functions rely on, and a UTF-8 decoder that never fails.
//
// Text is UTF-8. A byte sequence that is not well-formed UTF-8 is read as one character per bad
// byte; such a character is neither a letter nor whitespace. Decoding looks at no byte outside the
// view it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/Utf8.h"

namespace corvanel::unicode {

/// One decoded character: its scalar value (kBadByte for a byte that starts no well-formed
/// sequence) and the number of bytes it takes, always at least 1.
struct Char {
  char32_t value;
  std::size_t length;
};

/// Stands for a byte that is not part of well-formed UTF-8; no Unicode scalar value is this large.
inline constexpr char32_t kBadByte = 0xFFFFFFFF;

/// Whether `b` continues a multi-byte UTF-8 sequence (10xxxxxx).
using utf8::isContinuation;

/// The character that starts at `at` (which must be < text.size()).
Char decodeAt(std::string_view text, std::size_t at);

/// The character that ends just before `end` (which must be > 0 and a character boundary): the
/// same character that a forward decode from the start of `text` would find there.
Char decodeBefore(std::string_view text, std::size_t end);

/// General categories L* (letters of every script, ideographs) and M* (combining marks).
bool isLetter(char32_t c);

/// General categories Z*, U+0009 to U+000D and U+0085.
bool isWhitespace(char32_t c);

/// General categories P* (connectors, dashes, brackets, quotes and other punctuation). Symbols
/// (S*: "$", "+", "©", "€") are not punctuation; neither is a bad byte.
bool isPunctuation(char32_t c);

/// Whether `text` is not empty and made only of P* characters ("...", "?!", "»", "¿", "--"). A bad
/// byte is not punctuation, so a text holding one is not only punctuation.
bool isOnlyPunctuation(std::string_view text);

}  // namespace corvanel::unicode
