/*
 * Decides from a word's shape and from word lists whether the dot after it stays on, and finds
 * abbreviations written with a slash. Both dot tests take q as the dot's place without checking
 * it. One judges the letters or digits glued on after the dot, the other looks as far as the end
 * of the text.
 */
#include "text/tagger/TokenizerAbbreviations.h"

#include "text/tagger/TokenizerWords.h"

namespace corvanel::tagger::tokenizer {
namespace {

// Whether the word [p, q), followed by a dot, is an abbreviation.
bool isAbbreviation(const CutText& t, std::size_t p, std::size_t q, bool plainLetters, bool dottedInitials) {
  if (dottedInitials) return true;
  if (!plainLetters) return false;
  if (q - p == 1) return ascii::isUpper(t[p]);
  return isListedAbbreviation(t.slice(p, q));
}

}  // namespace

bool dotEndsAbbreviation(const CutText& t, std::size_t p, std::size_t q, std::size_t end, bool plainLetters,
                         bool initials) {
  // Before a digit a lone letter never qualifies, capital or not: "Nov.28" can pass, "J.5" cannot.
  if (ascii::isDigit(t.byteAt(q + 1, end)))
    return plainLetters && q - p > 1 && isListedAbbreviation(t.slice(p, q));
  // The word after it is capitalised: "St.Louis" but not "J.doc" or "C.DTF".
  const std::size_t next = t.asciiLettersEnd(q + 1, end);
  // A dot right after the glued letters also refuses the cut, so "St.Louis.com" gives false.
  if (next - (q + 1) < 3 || t.byteAt(next, end) == '.' || !ascii::isUpper(t.byteAt(q + 1, end)) ||
      ascii::isUpper(t.byteAt(q + 2, end)))
    return false;
  if (initials && !plainLetters) return true;
  return plainLetters &&
         ((q - p == 1 && ascii::isUpper(t.byteAt(p, end))) || isListedAbbreviation(t.slice(p, q)));
}

bool keepsAbbreviationDot(const CutText& t, std::size_t p, std::size_t end, const Core& core) {
  const std::size_t q = core.end;
  const bool ellipsis = t.byteAt(q + 1, end) == '.' && t.byteAt(q + 2, end) == '.';
  return isAbbreviation(t, p, q, core.plainLetters, core.dottedInitials) && !ellipsis &&
         !t.onlySpaceAfter(q + 1);
}

std::size_t slashAbbreviationEnd(const CutText& t, std::size_t p, std::size_t end) {
  for (const std::string_view a : kSlashAbbreviations) {
    // The size test keeps the slice inside the chunk.
    if (end - p >= a.size() && equalsLower(t.slice(p, p + a.size()), a) &&
        !isAlnum(t.kindAt(p + a.size(), end)))
      return p + a.size();
  }
  return 0;
}

}  // namespace corvanel::tagger::tokenizer
