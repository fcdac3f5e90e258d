#include <absl/container/flat_hash_set.h>
#include <corvanel/TextProcessing.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "text/Features.h"
#include "text/StopWordSet.h"
#include "text/Unicode.h"

namespace corvanel {

namespace {

using unicode::isAsciiLetter;

// Reverses the byte order, so that on any machine the first byte of the text is the lowest.
constexpr std::uint64_t byteSwapped(std::uint64_t word) {
  std::uint64_t swapped = 0;
  for (int i = 0; i < 8; ++i) swapped = swapped << 8 | ((word >> (8 * i)) & 0xFF);
  return swapped;
}

// Calls `visit` with every piece of the space split, in order: n spaces give n + 1 pieces.
template <class Visit>
void forEachPiece(std::string_view text, Visit&& visit) {
  const char* cursor = text.data();
  const char* const end = cursor + text.size();
  while (true) {
    const void* space = std::memchr(cursor, ' ', static_cast<std::size_t>(end - cursor));
    if (!space) break;
    const char* const stop = static_cast<const char*>(space);
    visit(std::string_view(cursor, static_cast<std::size_t>(stop - cursor)));
    cursor = stop + 1;
  }
  visit(std::string_view(cursor, static_cast<std::size_t>(end - cursor)));
}

// 0x80 in each byte of `word` that is not an ASCII letter. OR-ing 0x20 folds the capitals onto
// the small letters and no other byte onto them; the two sums then flag bytes from 'a' and from
// '{' on, and no byte's sum carries into the next.
std::uint64_t nonLetterBytes(std::uint64_t word) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  const std::uint64_t folded = (word | 0x2020202020202020ull) & ~kHigh;
  const std::uint64_t fromA = folded + 0x1F1F1F1F1F1F1F1Full;    // 0x61 + 0x1F = 0x80
  const std::uint64_t pastZ = folded + 0x0505050505050505ull;    // 0x7B + 0x05 = 0x80
  const std::uint64_t letters = fromA & ~pastZ & ~word & kHigh;  // a high bit in `word`: not ASCII
  return ~letters & kHigh;
}

// The length of the run of ASCII letters that starts at `p`, eight bytes at a time.
std::size_t asciiLetterRun(const char* p, const char* end) {
  const char* const start = p;
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (std::endian::native != std::endian::little) word = byteSwapped(word);
    if (const std::uint64_t stops = nonLetterBytes(word))
      return static_cast<std::size_t>(p - start) + static_cast<std::size_t>(std::countr_zero(stops) / 8);
  }
  while (p != end && isAsciiLetter(static_cast<unsigned char>(*p))) ++p;
  return static_cast<std::size_t>(p - start);
}

// As forEachPiece, but also hands `visit` the length of the piece's leading run of ASCII letters,
// found by the same scan that looks for the space; most pieces are nothing but that run.
template <class Visit>
void forEachPieceWithPlainPrefix(std::string_view text, Visit&& visit) {
  const char* cursor = text.data();
  const char* const end = cursor + text.size();
  while (true) {
    const char* const start = cursor;
    const std::size_t plain = asciiLetterRun(cursor, end);
    cursor += plain;
    if (cursor != end && *cursor != ' ') {
      const void* space = std::memchr(cursor, ' ', static_cast<std::size_t>(end - cursor));
      cursor = space ? static_cast<const char*>(space) : end;
    }
    visit(std::string_view(start, static_cast<std::size_t>(cursor - start)), plain);
    if (cursor == end) return;
    ++cursor;
  }
}

// The number of spaces + 1, eight bytes at a time: a byte of x = word ^ "        " is zero
// exactly where the word holds a space, and the multiply sums the eight zero-byte flags.
std::size_t pieceCount(std::string_view text) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr std::uint64_t kSpaces = 0x2020202020202020ull;
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  const char* p = text.data();
  std::size_t i = 0;
  std::size_t spaces = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    const std::uint64_t x = word ^ kSpaces;
    const std::uint64_t zeroFlags = ~(((x & kLow7) + kLow7) | x) & ~kLow7;  // 0x80 per zero byte
    spaces += static_cast<std::size_t>(((zeroFlags >> 7) * kOnes) >> 56);
  }
  for (; i < text.size(); ++i) spaces += p[i] == ' ';
  return spaces + 1;
}

// The text without its leading and trailing whitespace.
std::string_view stripped(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[begin]);
    if (b < 0x80) {
      if (!unicode::isAsciiWhitespace(b)) break;
      ++begin;
      continue;
    }
    const unicode::Char c = unicode::decodeAt(text, begin);
    if (!unicode::isWhitespace(c.value)) break;
    begin += c.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const unsigned char b = static_cast<unsigned char>(text[end - 1]);
    if (b < 0x80) {
      if (!unicode::isAsciiWhitespace(b)) break;
      --end;
      continue;
    }
    const unicode::Char c = unicode::decodeBefore(text, end);
    if (!unicode::isWhitespace(c.value)) break;
    end -= c.length;
  }
  return text.substr(begin, end - begin);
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

// The length of the leading run of ASCII letters (and spaces, when they are kept) of `text`.
template <bool kKeepSpaces>
std::size_t plainPrefix(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (!isAsciiLetter(b) && !(kKeepSpaces && b == ' ')) break;
    ++i;
  }
  return i;
}

// Appends to `out` the letters of `text` (and its spaces, when they are kept), in their order.
// Runs of ASCII letters are copied whole; other characters are decoded one by one.
template <bool kKeepSpaces>
void appendLetters(std::string_view text, std::string& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t run = plainPrefix<kKeepSpaces>(text.substr(i));
    out.append(text.data() + i, run);
    i += run;
    if (i == text.size()) break;
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;  // ASCII, not a letter
      continue;
    }
    const unicode::Char c = unicode::decodeAt(text, i);
    if (unicode::isLetter(c.value)) out.append(text.data() + i, c.length);
    i += c.length;
  }
}

std::string joined(std::string_view a, std::string_view b) {
  std::string s;
  s.reserve(a.size() + 1 + b.size());
  s.append(a).append(1, '-').append(b);
  return s;
}

std::string joined(std::string_view a, std::string_view b, std::string_view c) {
  std::string s;
  s.reserve(a.size() + b.size() + c.size() + 2);
  s.append(a).append(1, '-').append(b).append(1, '-').append(c);
  return s;
}

// Makes room for `more` strings at the end of `out`. A large list is written once, front to back,
// right after this; on Linux its memory is asked for in huge pages, which spares the kernel most
// of the page faults of handing it out (a 10 MB text gives a list of some 40 MB).
void reserveMore(TokenList& out, std::size_t more) {
  out.reserve(out.size() + more);
#ifdef __linux__
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const std::size_t bytes = (out.capacity() - out.size()) * sizeof(std::string);
  if (bytes < 4 * kHugePage) return;
  const auto first = reinterpret_cast<std::uintptr_t>(out.data() + out.size());
  const std::uintptr_t begin = (first + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (first + bytes) & ~(kHugePage - 1);
  // Only advice: where the kernel does not take it, the list is as it would be without.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace

namespace features {

void appendBigrams(std::string_view text, TokenList& out) {
  const std::size_t n = pieceCount(text);
  if (n < 2) return;
  reserveMore(out, n - 1);
  std::size_t seen = 0;
  std::string_view previous;
  forEachPiece(text, [&](std::string_view piece) {
    if (seen++ >= 1) out.push_back(joined(previous, piece));
    previous = piece;
  });
}

void appendTrigrams(std::string_view text, TokenList& out) {
  const std::size_t n = pieceCount(text);
  if (n < 3) return;
  reserveMore(out, n - 2);
  std::size_t seen = 0;
  std::string_view first;
  std::string_view second;
  forEachPiece(text, [&](std::string_view piece) {
    if (seen++ >= 2) out.push_back(joined(first, second, piece));
    first = second;
    second = piece;
  });
}

// removeStopwords joins the kept pieces with spaces and strips; removePunctuations then deletes
// every non-letter (whitespace among them) from each piece and strips again, which drops exactly
// the cleaned pieces at both ends that came out empty. So the tokens are the cleaned kept pieces
// without the empty ones at either end, or one empty token when none has a letter.
void appendTokens(std::string_view text, TokenList& out) {
  reserveMore(out, pieceCount(text));
  bool anyLetters = false;
  std::size_t pendingEmpty = 0;  // empty cleaned pieces since the last one with letters
  std::string scratch;
  forEachPieceWithPlainPrefix(text, [&](std::string_view piece, std::size_t plain) {
    if (stopwords::contains(piece)) return;
    std::string_view clean = piece;
    if (plain != piece.size()) {
      scratch.assign(piece.substr(0, plain));
      appendLetters<false>(piece.substr(plain), scratch);
      clean = scratch;
    }
    if (clean.empty()) {
      pendingEmpty += anyLetters ? 1 : 0;
      return;
    }
    if (pendingEmpty != 0) out.insert(out.end(), std::exchange(pendingEmpty, 0), std::string());
    anyLetters = true;
    out.emplace_back(clean);
  });
  if (!anyLetters) out.emplace_back();
}

}  // namespace features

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
  appendLetters<true>(text, result);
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
