// Classifier speed: scoring cost against the vocabulary size, and throughput on the movie-review
// polarity snippets (fold 0 of ten, as the peer scripts cut them).
#include <benchmark/benchmark.h>
#include <corvanel/Bayes.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "CraftedWords.h"
#include "Polarity.h"

namespace {

using corvanel::Bayes;
using corvanel::TokenList;

// ---- Scoring cost against the vocabulary size ------------------------------------------------------

// Two labels sharing a vocabulary of `vocabulary` strings; the scored list has 20 distinct tokens.
struct VocabularyModel {
  Bayes bayes;
  TokenList scored;

  explicit VocabularyModel(std::size_t vocabulary) {
    TokenList batch;
    for (std::size_t i = 0; i < vocabulary; ++i) {
      batch.push_back("word" + std::to_string(i));
      if (batch.size() == 1000 || i + 1 == vocabulary) {
        bayes.train(batch, i % 2000 < 1000 ? "pos" : "neg");
        bayes.train(batch, "mixed");
        batch.clear();
      }
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick(0, vocabulary - 1);
    for (int i = 0; i < 20; ++i) scored.push_back("word" + std::to_string(pick(random)));
  }
};

const VocabularyModel& modelOf(std::size_t vocabulary) {
  static std::vector<std::pair<std::size_t, std::unique_ptr<VocabularyModel>>> models;
  for (const auto& [size, model] : models) {
    if (size == vocabulary) return *model;
  }
  return *models.emplace_back(vocabulary, std::make_unique<VocabularyModel>(vocabulary)).second;
}

void BM_NaiveBayesByVocabulary(benchmark::State& state) {
  Bayes bayes = modelOf(static_cast<std::size_t>(state.range(0))).bayes;
  const TokenList scored = modelOf(static_cast<std::size_t>(state.range(0))).scored;
  for (auto _ : state) {
    bayes.guessNaiveBayes(scored);
    benchmark::DoNotOptimize(bayes.probabilities()->size());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NaiveBayesByVocabulary)->RangeMultiplier(10)->Range(1000, 1000000);

void BM_RobinsonByVocabulary(benchmark::State& state) {
  Bayes bayes = modelOf(static_cast<std::size_t>(state.range(0))).bayes;
  const TokenList scored = modelOf(static_cast<std::size_t>(state.range(0))).scored;
  for (auto _ : state) {
    bayes.guessRobinson(scored);
    benchmark::DoNotOptimize(bayes.probabilities()->size());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RobinsonByVocabulary)->RangeMultiplier(10)->Range(1000, 1000000);

// ---- Throughput on real text ----------------------------------------------------------------------

using corvanel::bench::Document;
using corvanel::bench::haveCorpus;
using corvanel::bench::words;

const corvanel::bench::Corpus& corpus() { return corvanel::bench::polarityFold(0); }

Bayes trainedOnFold() {
  Bayes bayes;
  for (const Document& d : corpus().train) bayes.train(d.tokens, d.label);
  return bayes;
}

// Training from the raw lines: splitting included, as the peers' timings include vectorising.
void BM_TrainFromText(benchmark::State& state) {
  if (!haveCorpus(state)) return;
  for (auto _ : state) {
    Bayes bayes;
    for (const Document& d : corpus().train) bayes.train(words(d.text), d.label);
    benchmark::DoNotOptimize(bayes.allFrequencies()->size());
  }
  state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(corpus().trainTokens),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TrainFromText)->Unit(benchmark::kMillisecond);

void BM_TrainFromTokens(benchmark::State& state) {
  if (!haveCorpus(state)) return;
  for (auto _ : state) {
    Bayes bayes = trainedOnFold();
    benchmark::DoNotOptimize(bayes.allFrequencies()->size());
  }
  state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(corpus().trainTokens),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TrainFromTokens)->Unit(benchmark::kMillisecond);

// The label with the highest score; ties and NaN go to the first seen.
const std::string& winner(const Bayes& bayes) {
  const std::string* best = nullptr;
  float bestScore = 0;
  for (const auto& [label, score] : *bayes.probabilities()) {
    if (!best || score > bestScore) {
      best = &label;
      bestScore = score;
    }
  }
  return *best;
}

template <void (Bayes::*guess)(const TokenList&)>
void scoreFromText(benchmark::State& state) {
  if (!haveCorpus(state)) return;
  Bayes bayes = trainedOnFold();
  std::size_t right = 0;
  for (auto _ : state) {
    right = 0;
    for (const Document& d : corpus().test) {
      (bayes.*guess)(words(d.text));
      right += winner(bayes) == d.label;
    }
  }
  state.counters["docs/s"] = benchmark::Counter(static_cast<double>(corpus().test.size()),
                                                benchmark::Counter::kIsIterationInvariantRate);
  state.counters["accuracy"] = static_cast<double>(right) / static_cast<double>(corpus().test.size());
}

void BM_NaiveBayesFromText(benchmark::State& state) { scoreFromText<&Bayes::guessNaiveBayes>(state); }
BENCHMARK(BM_NaiveBayesFromText)->Unit(benchmark::kMillisecond);

void BM_RobinsonFromText(benchmark::State& state) { scoreFromText<&Bayes::guessRobinson>(state); }
BENCHMARK(BM_RobinsonFromText)->Unit(benchmark::kMillisecond);

// ---- Hostile text ---------------------------------------------------------------------------------

// A text of `words` ten-letter words, crafted against the unkeyed hash (as a list made offline
// from the code would be) or drawn at random; the shorter texts are beginnings of the longest.
TokenList hostileText(std::size_t words, bool crafted) {
  constexpr std::size_t kLongest = 200000;
  static const TokenList craftedWords = corvanel::testing::craftedWords(corvanel::kFixedHashKey, kLongest, 2);
  static const TokenList randomWords = corvanel::testing::randomWords(kLongest, 1);
  const TokenList& all = crafted ? craftedWords : randomWords;
  return TokenList(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(words, kLongest)));
}

// Two short sentences of training, then one long text to score: the cost is the text's own sets.
template <void (Bayes::*guess)(const TokenList&)>
void scoreHostile(benchmark::State& state) {
  const TokenList text = hostileText(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  Bayes bayes;
  bayes.train(words("a wonderful moving film"), "pos");
  bayes.train(words("a dull and boring film"), "neg");
  for (auto _ : state) {
    (bayes.*guess)(text);
    benchmark::DoNotOptimize(bayes.probabilities()->size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size() * 11));
}

void BM_HostileNaiveBayes(benchmark::State& state) { scoreHostile<&Bayes::guessNaiveBayes>(state); }
void BM_HostileRobinson(benchmark::State& state) { scoreHostile<&Bayes::guessRobinson>(state); }

// Training on the text twice under one label: a new label's set, then additions to it in place.
void BM_HostileTraining(benchmark::State& state) {
  const TokenList text = hostileText(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    Bayes bayes;
    bayes.train(text, "text");
    bayes.train(text, "text");
    benchmark::DoNotOptimize(bayes.allFrequencies()->size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size() * 11));
}

// Texts of about 550 KB, 1.1 MB and 2.2 MB; the second argument is 1 for crafted words.
void hostileSizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"words", "crafted"})
      ->ArgsProduct({{50000, 100000, 200000}, {0, 1}})
      ->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_HostileNaiveBayes)->Apply(hostileSizes);
BENCHMARK(BM_HostileRobinson)->Apply(hostileSizes);
BENCHMARK(BM_HostileTraining)->Apply(hostileSizes);

}  // namespace

BENCHMARK_MAIN();
