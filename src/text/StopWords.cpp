#include <corvanel/StopWords.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/StopWordSet.h"

namespace corvanel {

namespace {

// Ascending by character code; the apostrophe U+0027 sorts before the letters.
constexpr std::array<std::string_view, 174> kWords = {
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

// An open-addressing set over words of at most 15 bytes, each packed with its length into two
// 64-bit words, so that a lookup is one hash and two integer comparisons per probe. Every stop
// word is at most 10 bytes long; longer pieces are answered without a lookup.
class PackedWordSet {
 public:
  static constexpr std::size_t kMaxLength = 15;

  template <std::size_t N>
  explicit PackedWordSet(const std::array<std::string_view, N>& words) {
    static_assert(N * 2 <= kSlots, "keep the table at most half full");
    for (std::string_view word : words) insert(pack(word));
  }

  bool contains(std::string_view word) const {
    if (word.empty() || word.size() > kMaxLength) return false;
    const Key key = pack(word);
    for (std::size_t i = slotOf(key);; i = (i + 1) % kSlots) {
      if (slots_[i] == key) return true;
      if (slots_[i] == Key{}) return false;
    }
  }

 private:
  static constexpr std::size_t kSlots = 512;
  static constexpr int kShift = 64 - 9;  // log2(kSlots) bits of the hash

  struct Key {
    std::uint64_t low = 0;
    std::uint64_t high = 0;  // bytes 8 to 14 of the word, its length in the top byte
    bool operator==(const Key&) const = default;
  };

  // `word` is 1 to kMaxLength bytes long, so no packed word equals the empty Key{}.
  static Key pack(std::string_view word) {
    unsigned char bytes[16] = {};
    std::memcpy(bytes, word.data(), word.size());
    bytes[15] = static_cast<unsigned char>(word.size());
    Key key;
    std::memcpy(&key.low, bytes, 8);
    std::memcpy(&key.high, bytes + 8, 8);
    return key;
  }

  static std::size_t slotOf(const Key& key) {
    const std::uint64_t mixed =
        key.low * 0x9E3779B97F4A7C15ull ^ (key.high + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<std::size_t>(mixed >> kShift);
  }

  void insert(const Key& key) {
    std::size_t i = slotOf(key);
    while (slots_[i] != Key{} && slots_[i] != key) i = (i + 1) % kSlots;
    slots_[i] = key;
  }

  std::array<Key, kSlots> slots_{};
};

}  // namespace

namespace stopwords {

bool contains(std::string_view piece) {
  static const PackedWordSet set(kWords);
  return set.contains(piece);
}

}  // namespace stopwords

StopWords::StopWords() : stopwords_(std::make_shared<StopWordTable>()) {
  stopwords_->reserve(kWords.size());
  for (std::string_view word : kWords) stopwords_->emplace(word, 1);
}

const std::vector<std::string>& StopWords::words() {
  static const std::vector<std::string> list(kWords.begin(), kWords.end());
  return list;
}

}  // namespace corvanel
