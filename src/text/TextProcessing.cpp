#include <absl/container/flat_hash_set.h>
#include <corvanel/TextProcessing.h>

#include <algorithm>
#include <cstdint>

#include "common/Ascii.h"
#include "text/FeatureKinds.h"
#include "text/SpaceSplit.h"
#include "text/StopWordSet.h"
#include "text/Unicode.h"

namespace corvanel {

namespace {

using split::forEachPiece;
using split::pieceCount;

// Where the whitespace at the start of `text` ends.
std::size_t whitespaceEnd(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[begin]);
    if (b < 0x80) {
      if (!ascii::isWhitespace(b)) break;
      ++begin;
      continue;
    }
    const unicode::Char c = unicode::decodeAt(text, begin);
    if (!unicode::isWhitespace(c.value)) break;
    begin += c.length;
  }
  return begin;
}

// Where the whitespace at the end of `text` begins, no earlier than `begin`.
std::size_t whitespaceBegin(std::string_view text, std::size_t begin) {
  std::size_t end = text.size();
  while (end > begin) {
    const unsigned char b = static_cast<unsigned char>(text[end - 1]);
    if (b < 0x80) {
      if (!ascii::isWhitespace(b)) break;
      --end;
      continue;
    }
    const unicode::Char c = unicode::decodeBefore(text, end);
    if (!unicode::isWhitespace(c.value)) break;
    end -= c.length;
  }
  return end;
}

// The text without its leading and trailing whitespace.
std::string_view stripped(std::string_view text) {
  const std::size_t begin = whitespaceEnd(text);
  return text.substr(begin, whitespaceBegin(text, begin) - begin);
}

// Strips `s` in place.
void stripInPlace(std::string& s) {
  const std::string_view kept = stripped(s);
  const std::size_t begin = static_cast<std::size_t>(kept.data() - s.data());
  s.erase(begin + kept.size());
  s.erase(0, begin);
}

// Trims U+0020 from both ends of `s`, in place.
void trimSpaces(std::string& s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) {
    s.clear();
    return;
  }
  s.erase(s.find_last_not_of(' ') + 1);
  s.erase(0, first);
}

}  // namespace

TokenList TextProcessing::bigrams(std::string_view text) {
  TokenList list;
  features::appendBigrams(text, list);
  return list;
}

TokenList TextProcessing::trigrams(std::string_view text) {
  TokenList list;
  features::appendTrigrams(text, list);
  return list;
}

std::optional<std::string> TextProcessing::strip(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(stripped(*text));
}

std::string TextProcessing::removeStopwords(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 1);
  forEachPiece(text, [&](std::string_view piece) {
    if (stopwords::contains(piece)) return;
    result.append(piece).append(1, ' ');
  });
  stripInPlace(result);
  return result;
}

// Deleting the non-letters of every piece and joining the pieces with one space each is the
// same as keeping the letters and the spaces of the whole text; the result holds nothing but
// letters and spaces, so stripping it trims spaces.
std::string TextProcessing::removePunctuations(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  split::appendLetters<true>(text, result);
  trimSpaces(result);
  return result;
}

float TextProcessing::getDiceScore(std::optional<std::string_view> first,
                                   std::optional<std::string_view> second) {
  const std::uint64_t firstCount = first ? pieceCount(*first) : 0;
  const std::uint64_t secondCount = second ? pieceCount(*second) : 0;
  std::uint64_t common = 0;
  if (first && second) {
    // Index the text with fewer pieces; erasing a piece once it is matched counts every
    // distinct shared piece once.
    const bool firstSmaller = firstCount <= secondCount;
    const std::string_view indexed = firstSmaller ? *first : *second;
    const std::string_view probed = firstSmaller ? *second : *first;
    // Reserved for a short sentence's worth of pieces, not for the piece count: a long text
    // repeats its pieces, and a table sized for all of them would spread over far more memory.
    absl::flat_hash_set<std::string_view> pieces;
    pieces.reserve(std::min<std::uint64_t>(std::min(firstCount, secondCount), 256));
    forEachPiece(indexed, [&](std::string_view piece) { pieces.insert(piece); });
    forEachPiece(probed, [&](std::string_view piece) { common += pieces.erase(piece); });
  }
  const float doubledCommon = static_cast<float>(common) * 2.0f;
  const float total = static_cast<float>(firstCount + secondCount);
  return doubledCommon / total;
}

}  // namespace corvanel
