// The movie-review polarity snippets, cut into the folds of the peer scripts
// (../shared/peers/classify/prepare.py): line i of each file goes to fold i % 10, a positive line
// then the negative line of the same index.
#pragma once

#include <benchmark/benchmark.h>
#include <corvanel/Types.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::bench {

struct Document {
  std::string label;
  std::string text;
  TokenList tokens;
};

// Space-separated pieces without the empty ones, as the peers' str.split sees these snippets:
// the split a host would write, with memchr to find each space.
inline TokenList words(std::string_view text) {
  TokenList tokens;
  tokens.reserve(text.size() / 4 + 1);
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const auto* space = static_cast<const char*>(std::memchr(p, ' ', static_cast<std::size_t>(end - p)));
    if (!space) space = end;
    if (space > p) tokens.emplace_back(p, space);
    p = space + 1;
  }
  return tokens;
}

// The same pieces into `tokens`, whose strings are reused: the split a host that scores line after
// line would write, with one list kept from line to line (its strings keep their buffers, and
// most are short enough to need none), and the spaces found eight bytes at a time.
inline void splitInto(std::string_view text, TokenList& tokens) {
  std::size_t n = 0;
  const auto add = [&](const char* from, const char* to) {
    if (n == tokens.size()) {
      tokens.emplace_back(from, to);
    } else {
      tokens[n].assign(from, to);
    }
    ++n;
  };
  const char* p = text.data();
  const char* const end = p + text.size();
  const char* start = p;
  constexpr std::uint64_t kSpaces = 0x2020202020202020ULL;
  constexpr std::uint64_t kLow = 0x7f7f7f7f7f7f7f7fULL;
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t x = word ^ kSpaces;                    // a zero byte where a space is
    std::uint64_t spaces = ~(((x & kLow) + kLow) | x | kLow);  // the top bit of each zero byte, exactly
    for (; spaces != 0; spaces &= spaces - 1) {
      const char* space = p + (std::countr_zero(spaces) >> 3);
      if (space > start) add(start, space);
      start = space + 1;
    }
  }
  for (; p < end; ++p) {
    if (*p != ' ') continue;
    if (p > start) add(start, p);
    start = p + 1;
  }
  if (end > start) add(start, end);
  tokens.resize(n);
}

struct Corpus {
  std::vector<Document> train;  // in the order of the peers' train-K.tsv
  std::vector<Document> test;
  std::size_t trainTokens = 0;
  std::size_t testTokens = 0;
};

inline Corpus loadFold(int fold) {
  Corpus c;
  const std::string folder = std::string(CORVANEL_DATA_DIR) + "/rt-polarity/";
  std::ifstream pos(folder + "rt-polarity.pos");
  std::ifstream neg(folder + "rt-polarity.neg");
  std::string p;
  std::string n;
  for (int i = 0; std::getline(pos, p) && std::getline(neg, n); ++i) {
    const bool test = i % 10 == fold;
    for (auto* line : {&p, &n}) {
      Document d{line == &p ? "pos" : "neg", *line, words(*line)};
      (test ? c.testTokens : c.trainTokens) += d.tokens.size();
      (test ? c.test : c.train).push_back(std::move(d));
    }
  }
  return c;
}

// Fold `fold` of ten, read once.
inline const Corpus& polarityFold(int fold = 0) {
  static std::array<Corpus, 10> folds;
  static std::array<bool, 10> loaded{};
  if (!loaded[fold]) {
    folds[fold] = loadFold(fold);
    loaded[fold] = true;
  }
  return folds[fold];
}

inline bool haveCorpus(benchmark::State& state) {
  if (!polarityFold().train.empty()) return true;
  state.SkipWithError("polarity data not found under " CORVANEL_DATA_DIR);
  return false;
}

}  // namespace corvanel::bench
