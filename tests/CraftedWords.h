// Strings crafted against one key of the counted sets' hash, as an attacker would make them
// offline, beside random strings of the same shape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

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

// The hash's low bits pick a string's first slot. Words whose hashes under `key` end in ten zero
// bits (about one random word in a thousand) start from one of a handful of slots in any table
// of fewer than a few thousand slots, and from slots 1024 apart in a larger one.
constexpr std::uint64_t kCraftedBits = 0x3ff;

inline std::vector<std::string> craftedWords(const HashKey& key, std::size_t count, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::string> words;
  while (words.size() < count) {
    std::string word = randomWord(random);
    if ((hashString(word, key) & kCraftedBits) == 0) words.push_back(std::move(word));
  }
  return words;
}

// A key as another process would draw it.
inline HashKey otherProcessKey() {
  std::random_device source;
  auto draw = [&] { return std::uint64_t{source()} << 32 | source(); };
  return {draw(), draw(), draw() | std::uint64_t{1} << 63};
}

}  // namespace corvanel::testing
