// The 174 stop words and the one immutable set over them that the text functions share.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace corvanel::stopwords {

// Ascending by character code; the apostrophe U+0027 sorts before the letters.
inline constexpr std::array<std::string_view, 174> kWords = {
    "a",          "about",   "above",     "after",   "again",    "against",    "all",    "am",
    "an",         "and",     "any",       "are",     "aren't",   "as",         "at",     "be",
    "because",    "been",    "before",    "being",   "below",    "between",    "both",   "but",
    "by",         "can't",   "cannot",    "could",   "couldn't", "did",        "didn't", "do",
    "does",       "doesn't", "doing",     "don't",   "down",     "during",     "each",   "few",
    "for",        "from",    "further",   "had",     "hadn't",   "has",        "hasn't", "have",
    "haven't",    "having",  "he",        "he'd",    "he'll",    "he's",       "her",    "here",
    "here's",     "hers",    "herself",   "him",     "himself",  "his",        "how",    "how's",
    "i",          "i'd",     "i'll",      "i'm",     "i've",     "if",         "in",     "into",
    "is",         "isn't",   "it",        "it's",    "its",      "itself",     "let's",  "me",
    "more",       "most",    "mustn't",   "my",      "myself",   "no",         "nor",    "not",
    "of",         "off",     "on",        "once",    "only",     "or",         "other",  "ought",
    "our",        "ours",    "ourselves", "out",     "over",     "own",        "same",   "shan't",
    "she",        "she'd",   "she'll",    "she's",   "should",   "shouldn't",  "so",     "some",
    "such",       "than",    "that",      "that's",  "the",      "their",      "theirs", "them",
    "themselves", "then",    "there",     "there's", "these",    "they",       "they'd", "they'll",
    "they're",    "they've", "this",      "those",   "through",  "to",         "too",    "under",
    "until",      "up",      "very",      "was",     "wasn't",   "we",         "we'd",   "we'll",
    "we're",      "we've",   "were",      "weren't", "what",     "what's",     "when",   "when's",
    "where",      "where's", "which",     "while",   "who",      "who's",      "whom",   "why",
    "why's",      "with",    "won't",     "would",   "wouldn't", "you",        "you'd",  "you'll",
    "you're",     "you've",  "your",      "yours",   "yourself", "yourselves",
};

// A collision-free hash set over words of 1 to 16 bytes, built at compile time: each word is packed
// into integers without copying a byte, and a hash seed is searched for under which every word of
// the set has a slot of its own. A lookup is then one hash and one comparison, with no probing.
// Every stop word is at most 10 bytes long; longer pieces are answered without a lookup.
class PackedWordSet {
 public:
  static constexpr std::size_t kMaxLength = 16;

  template <std::size_t N>
  consteval explicit PackedWordSet(const std::array<std::string_view, N>& words) {
    static_assert(N < 255, "slot numbers are bytes");
    for (std::size_t i = 0; i < N; ++i) keys_[i + 1] = pack(words[i]);
    for (seed_ = 1;; ++seed_) {
      if (placeAll(N)) return;
    }
  }

  bool contains(std::string_view word) const {
    if (word.empty() || word.size() > kMaxLength) return false;
    const Key key = pack(word);
    return keys_[slots_[slotOf(key)]] == key;
  }

 private:
  static constexpr int kSlotBits = 12;
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;

  // Together with the length, `low` and `high` hold every byte of the word (their loads may
  // overlap), so two words are equal exactly when their keys are. keys_[0], of length 0, stands
  // for "no word" and equals the key of no word of 1 or more bytes.
  struct Key {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::uint64_t length = 0;
    constexpr bool operator==(const Key&) const = default;
  };

  // The little-endian value of `Width` bytes at `at`.
  template <std::size_t Width>
  static constexpr std::uint64_t load(const char* at) {
    if (std::is_constant_evaluated() || std::endian::native != std::endian::little) {
      std::uint64_t value = 0;
      for (std::size_t i = 0; i < Width; ++i)
        value |= std::uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
      return value;
    }
    std::uint64_t value = 0;
    std::memcpy(&value, at, Width);
    return value;
  }

  // Reads only the bytes of `word`, which is 1 to kMaxLength bytes long.
  static constexpr Key pack(std::string_view word) {
    const char* p = word.data();
    const std::size_t n = word.size();
    Key key;
    key.length = n;
    if (n >= 8) {
      key.low = load<8>(p);
      key.high = load<8>(p + n - 8);
    } else if (n >= 4) {
      key.low = load<4>(p) | load<4>(p + n - 4) << 32;
    } else {
      key.low = load<1>(p) | load<1>(p + n / 2) << 8 | load<1>(p + n - 1) << 16;
    }
    return key;
  }

  constexpr std::size_t slotOf(const Key& key) const {
    const std::uint64_t mixed = (key.low ^ key.length << 59) * (0x9E3779B97F4A7C15ull + 2 * seed_) ^
                                (key.high + seed_) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<std::size_t>(mixed >> (64 - kSlotBits));
  }

  // Gives each of the words keys_[1..n] a slot under the current seed; false on a collision.
  constexpr bool placeAll(std::size_t n) {
    slots_.fill(0);
    for (std::size_t i = 1; i <= n; ++i) {
      std::uint8_t& slot = slots_[slotOf(keys_[i])];
      if (slot != 0) return false;
      slot = static_cast<std::uint8_t>(i);
    }
    return true;
  }

  std::array<Key, 256> keys_{};
  std::array<std::uint8_t, kSlots> slots_{};  // slot -> index into keys_, 0 for none
  std::uint64_t seed_ = 0;
};

inline constexpr PackedWordSet kWordSet(kWords);

/// Whether `piece` is one of the 174 stop words (exact comparison). The set is a constant, so
/// any number of threads may ask at once.
inline bool contains(std::string_view piece) { return kWordSet.contains(piece); }

}  // namespace corvanel::stopwords
