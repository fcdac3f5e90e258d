// The movie-review polarity snippets, cut into the folds of the peer scripts
// (../shared/peers/classify/prepare.py): line i of each file goes to fold i % 10, a positive line
// then the negative line of the same index.
#pragma once

#include <benchmark/benchmark.h>
#include <corvanel/Types.h>

#include <array>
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
