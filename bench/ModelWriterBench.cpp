// Building a served model from a trained classifier: the time Model(bayes, metadata, seed) takes
// on the polarity snippets (fold 0's training part, 9,596 lines) for vocabularies of several
// sizes, the cost that each fold of `corvanel cross-validate` and every `corvanel train` pays.
#include <benchmark/benchmark.h>
#include <corvanel/Bayes.h>
#include <corvanel/FeaturesVector.h>
#include <corvanel/Model.h>

#include <map>
#include <string>
#include <vector>

#include "Polarity.h"

namespace {

using corvanel::Bayes;
using corvanel::Model;

std::vector<std::string> kindsOf(const std::string& list) {
  std::vector<std::string> kinds;
  std::size_t from = 0;
  for (std::size_t comma; (comma = list.find(',', from)) != std::string::npos; from = comma + 1)
    kinds.push_back(list.substr(from, comma - from));
  kinds.push_back(list.substr(from));
  return kinds;
}

const Bayes& trainedOn(const std::string& kinds) {
  static std::map<std::string, Bayes> trained;
  if (const auto found = trained.find(kinds); found != trained.end()) return found->second;
  Bayes bayes;
  corvanel::FeaturesVector vector;
  for (const auto& document : corvanel::bench::polarityFold(0).train) {
    vector.appendFeatures(document.text, kindsOf(kinds));
    bayes.train(*vector.features(), document.label);
  }
  return trained.emplace(kinds, std::move(bayes)).first->second;
}

void BM_ModelFromBayes(benchmark::State& state, const std::string& kinds) {
  if (!corvanel::bench::haveCorpus(state)) return;
  const Bayes& bayes = trainedOn(kinds);
  std::size_t vocabulary = 0;
  for (auto _ : state) {
    const Model model(bayes, {{"features", kinds}}, 1);
    vocabulary = model.vocabularySize();
    benchmark::DoNotOptimize(vocabulary);
  }
  state.counters["tokens"] = static_cast<double>(vocabulary);
  state.counters["tokens/s"] =
      benchmark::Counter(static_cast<double>(vocabulary), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(BM_ModelFromBayes, tokens, std::string("tokens"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ModelFromBayes, tokens_bigrams, std::string("tokens,bigrams"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ModelFromBayes, tokens_bigrams_trigrams, std::string("tokens,bigrams,trigrams"))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
