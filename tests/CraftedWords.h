// Strings crafted against one key of the counted sets' hash, as an attacker would make them
// offline, beside random strings of the same shape.
#pragma once

#include <corvanel/CountedSet.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "classifier/CountedSetInternals.h"
#include "classifier/StringHash.h"

namespace corvanel::testing {

// A random word of ten lower-case letters.
inline std::string randomWord(std::mt19937_64& random) {
  std::string word(10, 'a');
  for (char& c : word) c = static_cast<char>('a' + random() % 26);
  return word;
}

inline std::vector<std::string> randomWords(std::size_t count, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::string> words;
  while (words.size() < count) words.push_back(randomWord(random));
  return words;
}

// The hash's low bits pick a string's first slot. Words whose hashes under `key` have bits 10 to
// 19 clear (about one random word in a thousand) all start within the first 1024 slots of any
// table of up to 2^20 slots: probed slot by slot, they would pile up into one cluster there.
constexpr std::uint64_t kCraftedBits = 0xffc00;

// Random words whose hashes (by `hash`) have `bits` clear.
template <class Hash>
std::vector<std::string> craftedWords(const Hash& hash, std::size_t count, std::uint64_t seed,
                                      std::uint64_t bits = kCraftedBits) {
  std::mt19937_64 random(seed);
  std::vector<std::string> words;
  while (words.size() < count) {
    std::string word = randomWord(random);
    if ((hash(word) & bits) == 0) words.push_back(std::move(word));
  }
  return words;
}

inline std::vector<std::string> craftedWords(const HashKey& key, std::size_t count, std::uint64_t seed) {
  return craftedWords([&](const std::string& word) { return hashString(word, key); }, count, seed);
}

// A key as another process would draw it.
inline HashKey otherProcessKey() {
  std::random_device source;
  auto draw = [&] { return std::uint64_t{source()} << 32 | source(); };
  return {draw(), draw(), draw() | std::uint64_t{1} << 63};
}

struct ProbeCost {
  double mean = 0;
  std::size_t longest = 0;
};

// What looking each of `words` up in `set` costs, in slots read.
inline ProbeCost probeCost(const CountedSet& set, const std::vector<std::string>& words) {
  ProbeCost cost;
  for (const std::string& word : words) {
    const std::size_t length = CountedSetInternals::probeLength(set, word);
    cost.mean += static_cast<double>(length);
    cost.longest = std::max(cost.longest, length);
  }
  cost.mean /= static_cast<double>(words.size());
  return cost;
}

}  // namespace corvanel::testing
