// The pieces of a text split at every U+0020, and the letters of a piece: what the text functions
// and the feature kinds both read a text as.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/Ascii.h"
#include "text/Unicode.h"

namespace corvanel::split {

/// Calls `visit` with every piece of the space split, in order: n spaces give n + 1 pieces.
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

/// The number of pieces of the space split: the number of spaces + 1. Eight bytes at a time: a
/// byte of x = word ^ "        " is zero exactly where the word holds a space, and the multiply
/// sums the eight zero-byte flags. Inline, as the text functions call it on every text, mostly
/// short ones.
inline std::size_t pieceCount(std::string_view text) {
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

/// The length of the leading run of ASCII letters (and spaces, when they are kept) of `text`.
template <bool kKeepSpaces>
std::size_t plainPrefix(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (!ascii::isLetter(b) && !(kKeepSpaces && b == ' ')) break;
    ++i;
  }
  return i;
}

/// Appends to `out` the letters of `text` (and its spaces, when they are kept), in their order.
/// Runs of ASCII letters are copied whole; other characters are decoded one by one.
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

}  // namespace corvanel::split
