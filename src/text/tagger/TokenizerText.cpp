/*
 * Sorts characters outside ASCII into kinds by their Unicode properties, and looks ahead over
 * spaces for the rules that depend on what comes next. The look-ahead runs to the end of the text,
 * not of the chunk.
 */
#include "text/tagger/TokenizerText.h"

#include <unicode/uchar.h>

#include "text/Unicode.h"

namespace corvanel::tagger::tokenizer {
namespace {

Kind classify(char32_t cp) {
  const auto c = static_cast<UChar32>(cp);
  // Zero-width space and the byte-order mark separate like spaces and are never part of a token.
  if (u_isUWhiteSpace(c) || c == 0x200B || c == 0xFEFF) return Kind::Space;
  if (u_isdigit(c)) return Kind::Digit;
  // Tested before marks, so a combining sign that Unicode counts as alphabetic is a Letter.
  if (u_isUAlphabetic(c)) return Kind::Letter;
  const bool joiner = c == 0x200C || c == 0x200D;
  const bool selector = (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
  const bool emojiPart = (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
  if ((U_GET_GC_MASK(c) & U_GC_M_MASK) != 0 || joiner || selector || emojiPart) return Kind::Mark;
  return Kind::Other;
}

}  // namespace

Glyph decodeGlyph(std::string_view s, std::size_t i) {
  const unicode::Char c = unicode::decodeAt(s, i);
  // Size 1 lets the caller step on and try the next byte.
  if (c.value == unicode::kBadByte) return {1, Kind::Bad};
  return {c.length, classify(c.value)};
}

bool CutText::nextWordIn(std::span<const std::string_view> list, std::size_t i) const {
  constexpr std::size_t kLongest = 12;
  while (i < size() && glyphAt(i).kind == Kind::Space) i += glyphAt(i).size;
  const std::size_t word = i;
  while (i < size() && i - word <= kLongest && ascii::isLetter((*this)[i])) ++i;
  // The scan stops after 13 letters; a letter or digit still following means a longer word, hence
  // no match.
  if (i < size() && isAlnum(glyphAt(i).kind)) return false;
  return isListed(list, slice(word, i));
}

bool CutText::onlySpaceAfter(std::size_t i) const {
  while (i < size()) {
    const Glyph g = glyphAt(i);
    if (g.kind != Kind::Space) return false;
    i += g.size;
  }
  return true;
}

}  // namespace corvanel::tagger::tokenizer
