// Model speed: scoring the polarity snippets from text (accuracy on every fold), scoring cost
// against the number of labels (the folds relabelled), view and fromBytes against the
// vocabulary, and predictMany against threads. bench/compare-model runs these beside
// scikit-learn.
#include <benchmark/benchmark.h>
#include <corvanel/Model.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Polarity.h"

namespace {

using corvanel::Bayes;
using corvanel::Method;
using corvanel::Model;
using corvanel::TokenList;
using corvanel::bench::Corpus;
using corvanel::bench::haveCorpus;
using corvanel::bench::polarityFold;
using corvanel::bench::splitInto;
using corvanel::bench::words;

constexpr std::uint64_t kSeed = 1;

std::string numbered(const char* prefix, std::size_t number) {
  std::string name = prefix;
  name += std::to_string(number);
  return name;
}

// Training document j goes under label j % labels, as bench/compare-model relabels the peers'
// training file; 0 keeps the real labels.
Bayes trainedOn(const Corpus& corpus, std::size_t labels) {
  Bayes bayes;
  for (std::size_t j = 0; j < corpus.train.size(); ++j)
    bayes.train(corpus.train[j].tokens, labels == 0 ? corpus.train[j].label : numbered("l", j % labels));
  return bayes;
}

const Model& modelOf(int fold, std::size_t labels) {
  static std::vector<std::pair<std::pair<int, std::size_t>, std::unique_ptr<Model>>> models;
  for (const auto& [key, model] : models) {
    if (key == std::make_pair(fold, labels)) return *model;
  }
  auto model = std::make_unique<Model>(trainedOn(polarityFold(fold), labels), corvanel::Metadata{}, kSeed);
  return *models.emplace_back(std::make_pair(fold, labels), std::move(model)).second;
}

// ---- Polarity snippets, from the raw line to the best label ------------------------------------------

void scoreFold(benchmark::State& state, Method method, int fold) {
  if (!haveCorpus(state)) return;
  const Model& model = modelOf(fold, 0);
  const Corpus& corpus = polarityFold(fold);
  std::size_t right = 0;
  TokenList tokens;
  for (auto _ : state) {
    right = 0;
    for (const auto& d : corpus.test) {
      splitInto(d.text, tokens);
      right += model.predict(tokens, 1, method).front().label == d.label;
    }
  }
  state.counters["docs/s"] = benchmark::Counter(static_cast<double>(corpus.test.size()),
                                                benchmark::Counter::kIsIterationInvariantRate);
  state.counters["accuracy"] = static_cast<double>(right) / static_cast<double>(corpus.test.size());
}

void BM_MultinomialFromText(benchmark::State& state) {
  scoreFold(state, Method::Multinomial, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_MultinomialFromText)->ArgName("fold")->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

void BM_NaiveBayesModelFromText(benchmark::State& state) { scoreFold(state, Method::NaiveBayes, 0); }
BENCHMARK(BM_NaiveBayesModelFromText)->Unit(benchmark::kMillisecond);

void BM_RobinsonModelFromText(benchmark::State& state) { scoreFold(state, Method::Robinson, 0); }
BENCHMARK(BM_RobinsonModelFromText)->Unit(benchmark::kMillisecond);

// ---- Scoring cost against the number of labels ----------------------------------------------------

// The host splits each line into one token list that it keeps (splitInto), as bench/compare-model
// times scikit-learn's transform + predict from the raw lines.
void scoreByLabels(benchmark::State& state, Method method) {
  if (!haveCorpus(state)) return;
  const Model& model = modelOf(0, static_cast<std::size_t>(state.range(0)));
  TokenList tokens;
  for (auto _ : state) {
    for (const auto& d : polarityFold(0).test) {
      splitInto(d.text, tokens);
      benchmark::DoNotOptimize(model.predict(tokens, 1, method));
    }
  }
  state.counters["docs/s"] = benchmark::Counter(static_cast<double>(polarityFold(0).test.size()),
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void labelCounts(benchmark::internal::Benchmark* b) {
  b->ArgName("labels")->Arg(2)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
}

void BM_MultinomialByLabels(benchmark::State& state) { scoreByLabels(state, Method::Multinomial); }
BENCHMARK(BM_MultinomialByLabels)->Apply(labelCounts);
void BM_NaiveBayesModelByLabels(benchmark::State& state) { scoreByLabels(state, Method::NaiveBayes); }
BENCHMARK(BM_NaiveBayesModelByLabels)->Apply(labelCounts);
void BM_RobinsonModelByLabels(benchmark::State& state) { scoreByLabels(state, Method::Robinson); }
BENCHMARK(BM_RobinsonModelByLabels)->Apply(labelCounts);

// The multinomial score at 2 labels with a new token list a line (words), for what the host's
// split adds when it keeps nothing from line to line.
void BM_MultinomialWithNewListsByLabels(benchmark::State& state) {
  if (!haveCorpus(state)) return;
  const Model& model = modelOf(0, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    for (const auto& d : polarityFold(0).test)
      benchmark::DoNotOptimize(model.predict(words(d.text), 1, Method::Multinomial));
  }
  state.counters["docs/s"] = benchmark::Counter(static_cast<double>(polarityFold(0).test.size()),
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MultinomialWithNewListsByLabels)->ArgName("labels")->Arg(2)->Unit(benchmark::kMillisecond);

// Bayes's own guesses on the same labels, for the cost the model takes off.
template <void (Bayes::*guess)(const TokenList&)>
void bayesByLabels(benchmark::State& state) {
  if (!haveCorpus(state)) return;
  Bayes bayes = trainedOn(polarityFold(0), static_cast<std::size_t>(state.range(0)));
  TokenList tokens;
  for (auto _ : state) {
    for (const auto& d : polarityFold(0).test) {
      splitInto(d.text, tokens);
      (bayes.*guess)(tokens);
    }
  }
  state.counters["docs/s"] = benchmark::Counter(static_cast<double>(polarityFold(0).test.size()),
                                                benchmark::Counter::kIsIterationInvariantRate);
}
void BM_BayesNaiveBayesByLabels(benchmark::State& state) { bayesByLabels<&Bayes::guessNaiveBayes>(state); }
BENCHMARK(BM_BayesNaiveBayesByLabels)->Apply(labelCounts);
void BM_BayesRobinsonByLabels(benchmark::State& state) { bayesByLabels<&Bayes::guessRobinson>(state); }
BENCHMARK(BM_BayesRobinsonByLabels)->Apply(labelCounts);

// ---- What a document costs beyond the model: the split, and the caches ------------------------------

// The host's split alone, from the raw line to a new token list (words), as
// BM_MultinomialWithNewListsByLabels splits it.
void BM_SplitFromText(benchmark::State& state) {
  if (!haveCorpus(state)) return;
  for (auto _ : state) {
    for (const auto& d : polarityFold(0).test) benchmark::DoNotOptimize(words(d.text));
  }
  state.counters["docs/s"] = benchmark::Counter(static_cast<double>(polarityFold(0).test.size()),
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SplitFromText)->Unit(benchmark::kMillisecond);

// The split that the benchmarks above time, into one list kept from line to line.
void BM_SplitIntoFromText(benchmark::State& state) {
  if (!haveCorpus(state)) return;
  TokenList tokens;
  for (auto _ : state) {
    for (const auto& d : polarityFold(0).test) {
      splitInto(d.text, tokens);
      benchmark::DoNotOptimize(tokens.data());
    }
  }
  state.counters["docs/s"] = benchmark::Counter(static_cast<double>(polarityFold(0).test.size()),
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SplitIntoFromText)->Unit(benchmark::kMillisecond);

// The multinomial score at 2 labels from token lists already split, over the first `docs` test
// documents again and again: the records and slots of 100 documents stay in the first-level
// cache, those of all 1,068 do not.
void BM_MultinomialFromTokens(benchmark::State& state) {
  if (!haveCorpus(state)) return;
  const Model& model = modelOf(0, 0);
  const auto& test = polarityFold(0).test;
  const auto docs = std::min(static_cast<std::size_t>(state.range(0)), test.size());
  const std::size_t rounds = (test.size() + docs - 1) / docs;
  for (auto _ : state) {
    for (std::size_t r = 0; r < rounds; ++r) {
      for (std::size_t d = 0; d < docs; ++d)
        benchmark::DoNotOptimize(model.predict(test[d].tokens, 1, Method::Multinomial));
    }
  }
  state.counters["docs/s"] =
      benchmark::Counter(static_cast<double>(rounds * docs), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MultinomialFromTokens)->ArgName("docs")->Arg(100)->Arg(1068)->Unit(benchmark::kMillisecond);

// ---- Reading models of growing vocabularies ---------------------------------------------------------

// Two labels over `vocabulary` distinct words, each word trained under one label and under both.
const std::vector<std::byte>& bytesOf(std::size_t vocabulary) {
  static std::vector<std::pair<std::size_t, std::vector<std::byte>>> models;
  for (const auto& [size, bytes] : models) {
    if (size == vocabulary) return bytes;
  }
  Bayes bayes;
  TokenList batch;
  for (std::size_t i = 0; i < vocabulary; ++i) {
    batch.push_back(numbered("word", i));
    if (batch.size() == 1000 || i + 1 == vocabulary) {
      bayes.train(batch, i % 2000 < 1000 ? "pos" : "neg");
      bayes.train(batch, "mixed");
      batch.clear();
    }
  }
  return models.emplace_back(vocabulary, Model(bayes, {{"features", "tokens"}}, kSeed).toBytes()).second;
}

void readCounters(benchmark::State& state, const std::vector<std::byte>& bytes) {
  state.counters["bytes"] = static_cast<double>(bytes.size());
  state.counters["bytes/token"] = static_cast<double>(bytes.size()) / static_cast<double>(state.range(0));
}

void BM_ViewByVocabulary(benchmark::State& state) {
  const std::vector<std::byte>& bytes = bytesOf(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(Model::view(bytes));
  readCounters(state, bytes);
}
BENCHMARK(BM_ViewByVocabulary)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);

void BM_FromBytesByVocabulary(benchmark::State& state) {
  const std::vector<std::byte>& bytes = bytesOf(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(Model::fromBytes(bytes));
  readCounters(state, bytes);
}
BENCHMARK(BM_FromBytesByVocabulary)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);

// ---- predictMany against threads ----------------------------------------------------------------------

// Fold 0's test documents twenty times over: enough work for eight threads.
std::vector<TokenList> twentyTestFolds() {
  std::vector<TokenList> documents;
  for (int copy = 0; copy < 20; ++copy) {
    for (const auto& d : polarityFold(0).test) documents.push_back(d.tokens);
  }
  return documents;
}

// Beside docs/s, the processor time of all the process's threads a document: what the work costs
// whether or not the machine had the cores free to run it at once.
void threadCounters(benchmark::State& state, std::size_t documents, std::clock_t start) {
  const double done = static_cast<double>(documents) * static_cast<double>(state.iterations());
  state.counters["docs/s"] =
      benchmark::Counter(static_cast<double>(documents), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["cpu_us/doc"] = static_cast<double>(std::clock() - start) * 1e6 / CLOCKS_PER_SEC / done;
}

void byThreads(benchmark::internal::Benchmark* b) {
  b->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
}

void BM_PredictManyByThreads(benchmark::State& state) {
  if (!haveCorpus(state)) return;
  const Model& model = modelOf(0, 0);
  const std::vector<TokenList> documents = twentyTestFolds();
  const auto threads = static_cast<unsigned>(state.range(0));
  const std::clock_t start = std::clock();
  for (auto _ : state)
    benchmark::DoNotOptimize(model.predictMany(documents, 1, Method::Multinomial, threads));
  threadCounters(state, documents.size(), start);
}
BENCHMARK(BM_PredictManyByThreads)->Apply(byThreads);

// The same calls with the freeing of their results left out of the time, and timed apart
// (free_ms a call): what the caller's serial free of one vector a document costs beside the work
// the threads share.
void BM_PredictManyUnfreedByThreads(benchmark::State& state) {
  if (!haveCorpus(state)) return;
  const Model& model = modelOf(0, 0);
  const std::vector<TokenList> documents = twentyTestFolds();
  const auto threads = static_cast<unsigned>(state.range(0));
  std::chrono::steady_clock::duration freed{};
  const std::clock_t start = std::clock();
  for (auto _ : state) {
    auto results = model.predictMany(documents, 1, Method::Multinomial, threads);
    state.PauseTiming();
    const auto freeing = std::chrono::steady_clock::now();
    results = {};
    freed += std::chrono::steady_clock::now() - freeing;
    state.ResumeTiming();
  }
  threadCounters(state, documents.size(), start);
  state.counters["free_ms"] =
      std::chrono::duration<double, std::milli>(freed).count() / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PredictManyUnfreedByThreads)->Apply(byThreads);

// Thread t's fixed share of `documents` out of `threads`, predicted into results of its own.
void predictShare(const Model& model, const std::vector<TokenList>& documents, std::size_t t,
                  std::size_t threads) {
  const std::size_t from = documents.size() * t / threads;
  const std::size_t to = documents.size() * (t + 1) / threads;
  std::vector<std::vector<corvanel::Prediction>> results(to - from);
  for (std::size_t d = from; d < to; ++d)
    results[d - from] = model.predict(documents[d], 1, Method::Multinomial);
  benchmark::DoNotOptimize(results.data());
}

// What the machine gives for the same work and the same memory shared by nothing: the same
// documents, each thread taking a fixed share of them in turn with predict, into results of its
// own, without any hand-out or shared result. predictMany's rate over this one is what its
// sharing out of the documents costs.
void BM_IndependentPredictByThreads(benchmark::State& state) {
  if (!haveCorpus(state)) return;
  const Model& model = modelOf(0, 0);
  const std::vector<TokenList> documents = twentyTestFolds();
  const auto threads = static_cast<std::size_t>(state.range(0));
  const std::clock_t start = std::clock();
  for (auto _ : state) {
    std::vector<std::jthread> pool;
    for (std::size_t t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] { predictShare(model, documents, t, threads); });
    }
  }
  threadCounters(state, documents.size(), start);
}
BENCHMARK(BM_IndependentPredictByThreads)->Apply(byThreads);

// The same with the threads kept from call to call, as predictMany's pool keeps them: the calling
// thread and threads - 1 others, started once, each call's shares begun and ended at a barrier.
// What the machine gives for this work with no thread started in the loop.
void BM_IndependentPredictOnKeptThreadsByThreads(benchmark::State& state) {
  if (!haveCorpus(state)) return;
  const Model& model = modelOf(0, 0);
  const std::vector<TokenList> documents = twentyTestFolds();
  const auto threads = static_cast<std::size_t>(state.range(0));
  const auto share = [&](std::size_t t) { predictShare(model, documents, t, threads); };
  std::barrier sync(static_cast<std::ptrdiff_t>(threads));
  std::atomic<bool> done{false};
  std::vector<std::jthread> kept;
  for (std::size_t t = 1; t < threads; ++t) {
    kept.emplace_back([&, t] {
      for (;;) {
        sync.arrive_and_wait();  // a call begins
        if (done) return;
        share(t);
        sync.arrive_and_wait();  // and ends
      }
    });
  }
  const std::clock_t start = std::clock();
  for (auto _ : state) {
    sync.arrive_and_wait();
    share(0);
    sync.arrive_and_wait();
  }
  threadCounters(state, documents.size(), start);
  done = true;
  sync.arrive_and_wait();
}
BENCHMARK(BM_IndependentPredictOnKeptThreadsByThreads)->Apply(byThreads);

}  // namespace

BENCHMARK_MAIN();
