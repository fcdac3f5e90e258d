#include "text/FeatureKinds.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "common/Ascii.h"
#include "text/PieceRoom.h"
#include "text/SpaceSplit.h"
#include "text/StopWordSet.h"
#include "text/tagger/Tagger.h"

namespace corvanel::features {
namespace {

using split::forEachPiece;
using split::pieceCount;

// Reverses the byte order, so that on any machine the first byte of the text is the lowest.
constexpr std::uint64_t byteSwapped(std::uint64_t word) {
  std::uint64_t swapped = 0;
  for (int i = 0; i < 8; ++i) swapped = swapped << 8 | ((word >> (8 * i)) & 0xFF);
  return swapped;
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
  while (p != end && ascii::isLetter(static_cast<unsigned char>(*p))) ++p;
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
      split::appendLetters<false>(piece.substr(plain), scratch);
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

void appendWordTags(std::string_view text, TokenList& out) {
  const std::size_t before = out.size();
  tagger::tag(text, [&](std::span<const tagger::TaggedSpan> spans) {
    pieces::makeRoom(out, spans, out.size() - before, text.size());
    for (const tagger::TaggedSpan& span : spans) {
      const std::string_view word = tagger::textOf(text, span);
      std::string& feature = out.emplace_back();
      feature.reserve(word.size() + 1 + span.tag.size());
      feature.append(word).append(1, '-').append(span.tag);
    }
  });
}

}  // namespace corvanel::features
