// The text as the tokenizer's rules read it: what each character is to them, and the byte and
// character tests they share. Every test is called on most bytes or tokens, so all but the rare
// ones are inline.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/Ascii.h"
#include "text/Unicode.h"

namespace corvanel::tagger::tokenizer {

/// What a character is to the cutter. Marks (combining marks, variation selectors, joiners) never
/// start a token of their own when something precedes them: they stay with the character before.
/// A byte that is not part of valid UTF-8 (Bad) is a symbol like Other everywhere but in a run of
/// such bytes.
enum class Kind : std::uint8_t { Space, Letter, Digit, Mark, Other, Bad };

struct Glyph {
  std::size_t size;  ///< bytes of the character; 1 for a byte that is not valid UTF-8
  Kind kind;
};

inline constexpr std::array<Kind, 128> kAsciiKinds = [] {
  std::array<Kind, 128> kinds{};
  for (std::size_t b = 0; b < kinds.size(); ++b) {
    const auto c = static_cast<unsigned char>(b);
    kinds[b] = ascii::isWhitespace(c) ? Kind::Space
               : ascii::isDigit(c)    ? Kind::Digit
               : ascii::isLetter(c)   ? Kind::Letter
                                      : Kind::Other;
  }
  return kinds;
}();

/// The character at i of a text that is not ASCII there, decoded.
Glyph decodeGlyph(std::string_view s, std::size_t i);

/// The character at i. Text is mostly ASCII: a table answers for it, and only other bytes pay for
/// decoding.
inline Glyph glyphAt(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) [[likely]]
    return {1, kAsciiKinds[b]};
  return decodeGlyph(s, i);
}

inline bool isAlnum(Kind k) { return k == Kind::Letter || k == Kind::Digit; }

/// Case-insensitive comparison of ASCII text with a lower-case word.
inline bool equalsLower(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (ascii::toLower(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(word[i]))
      return false;
  return true;
}

inline bool startsWithLower(std::string_view text, std::string_view word) {
  return text.size() >= word.size() && equalsLower(text.substr(0, word.size()), word);
}

/// Whether `word` is one of `list` (lower-case words), in any case.
inline bool isListed(std::span<const std::string_view> list, std::string_view word) {
  for (const std::string_view w : list)
    if (equalsLower(word, w)) return true;
  return false;
}

/// The text being cut. The rules read it within the chunk of non-space text at hand, which ends at
/// `end`: past it, a byte reads as 0 and a character as a space.
class CutText {
 public:
  explicit CutText(std::string_view text) : text_(text) {}

  std::size_t size() const { return text_.size(); }
  /// The byte at i < size().
  unsigned char operator[](std::size_t i) const { return static_cast<unsigned char>(text_[i]); }
  Glyph glyphAt(std::size_t i) const { return tokenizer::glyphAt(text_, i); }

  unsigned char byteAt(std::size_t i, std::size_t end) const {
    return i < end ? static_cast<unsigned char>(text_[i]) : 0;
  }
  Kind kindAt(std::size_t i, std::size_t end) const { return i < end ? glyphAt(i).kind : Kind::Space; }
  std::string_view slice(std::size_t begin, std::size_t end) const {
    return text_.substr(begin, end - begin);
  }

  /// Bytes of the apostrophe at i (' ` or U+2019), 0 when there is none.
  std::size_t apostropheAt(std::size_t i, std::size_t end) const {
    const unsigned char c = byteAt(i, end);
    if (c == '\'' || c == '`') return 1;
    if (c == 0xE2 && byteAt(i + 1, end) == 0x80 && byteAt(i + 2, end) == 0x99) return 3;
    return 0;
  }

  /// U+2018 or U+2019.
  bool curlyQuoteAt(std::size_t i, std::size_t end) const {
    return byteAt(i, end) == 0xE2 && byteAt(i + 1, end) == 0x80 &&
           (byteAt(i + 2, end) == 0x98 || byteAt(i + 2, end) == 0x99);
  }

  std::size_t asciiLettersEnd(std::size_t i, std::size_t end) const {
    while (ascii::isLetter(byteAt(i, end))) ++i;
    return i;
  }

  std::size_t asciiDigitsEnd(std::size_t i, std::size_t end) const {
    while (ascii::isDigit(byteAt(i, end))) ++i;
    return i;
  }

  /// Whether a letter or digit ends right before i, within the chunk that starts at begin.
  bool alnumBefore(std::size_t i, std::size_t begin) const {
    std::size_t lead = i;
    while (lead > begin && i - lead < 4) {
      --lead;
      if (!unicode::isContinuation(static_cast<unsigned char>(text_[lead]))) break;
    }
    if (lead == i) return false;
    const Glyph g = glyphAt(lead);
    return lead + g.size == i && isAlnum(g.kind);
  }

  /// Whether the word after the spaces at i is one of `list` (in lower case).
  bool nextWordIn(std::span<const std::string_view> list, std::size_t i) const;

  /// Whether nothing but spaces follows i, to the end of the text.
  bool onlySpaceAfter(std::size_t i) const;

 private:
  std::string_view text_;
};

}  // namespace corvanel::tagger::tokenizer
