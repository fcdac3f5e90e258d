// Throughput of the text functions, in MB/s (10^6 bytes of input a second), on the lines of the
// sentence polarity corpus (one call a line) and on one 10 MB text made of the same lines joined
// by spaces (one call in all). ByteScan is the ceiling: one plain pass that looks at every byte.
#include <benchmark/benchmark.h>
#include <corvanel/FeaturesVector.h>
#include <corvanel/TextProcessing.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using corvanel::TextProcessing;

constexpr std::size_t kLargeTextBytes = 10'000'000;

struct Corpus {
  std::vector<std::string> lines;
  std::string large;  // the lines joined by spaces, repeated up to kLargeTextBytes
  std::size_t lineBytes = 0;
};

Corpus loadCorpus() {
  Corpus corpus;
  for (const char* name : {"rt-polarity.pos", "rt-polarity.neg"}) {
    std::ifstream in(std::string(CORVANEL_DATA_DIR) + "/rt-polarity/" + name);
    for (std::string line; std::getline(in, line);) corpus.lines.push_back(std::move(line));
  }
  if (corpus.lines.empty()) {
    std::fprintf(stderr, "no corpus under %s/rt-polarity\n", CORVANEL_DATA_DIR);
    std::exit(1);
  }
  for (const std::string& line : corpus.lines) corpus.lineBytes += line.size();
  while (corpus.large.size() < kLargeTextBytes) {
    for (const std::string& line : corpus.lines) {
      if (corpus.large.size() >= kLargeTextBytes) break;
      if (!corpus.large.empty()) corpus.large += ' ';
      corpus.large += line;
    }
  }
  return corpus;
}

const Corpus& corpus() {
  static const Corpus loaded = loadCorpus();
  return loaded;
}

void reportRate(benchmark::State& state, std::size_t bytesPerIteration) {
  state.counters["MB"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(bytesPerIteration) / 1e6,
      benchmark::Counter::kIsRate);
}

// Runs `op` on every line (Lines) or on the large text (Large), and reports input bytes a second.
template <class Op>
void onLines(benchmark::State& state, Op op) {
  const Corpus& c = corpus();
  for (auto _ : state)
    for (std::size_t i = 0; i < c.lines.size(); ++i) op(c.lines, i);
  reportRate(state, c.lineBytes);
}

template <class Op>
void onLarge(benchmark::State& state, Op op) {
  const Corpus& c = corpus();
  for (auto _ : state) op(c.large);
  reportRate(state, c.large.size());
}

// The ceiling: count the spaces, one byte at a time.
std::size_t countSpaces(std::string_view text) {
  std::size_t spaces = 0;
  for (char b : text) spaces += b == ' ';
  return spaces;
}

#define TEXT_BENCHMARK(Name, expression)                                      \
  void BM_##Name##_Lines(benchmark::State& state) {                           \
    onLines(state, [](const std::vector<std::string>& lines, std::size_t i) { \
      const std::string& text = lines[i];                                     \
      const std::string& next = lines[(i + 1) % lines.size()];                \
      (void)next;                                                             \
      benchmark::DoNotOptimize(expression);                                   \
    });                                                                       \
  }                                                                           \
  void BM_##Name##_Large(benchmark::State& state) {                           \
    onLarge(state, [](const std::string& text) {                              \
      const std::string& next = text;                                         \
      (void)next;                                                             \
      benchmark::DoNotOptimize(expression);                                   \
    });                                                                       \
  }                                                                           \
  BENCHMARK(BM_##Name##_Lines)->Unit(benchmark::kMillisecond);                \
  BENCHMARK(BM_##Name##_Large)->Unit(benchmark::kMillisecond)

TEXT_BENCHMARK(ByteScan, countSpaces(text));
TEXT_BENCHMARK(Strip, TextProcessing::strip(text));
TEXT_BENCHMARK(RemoveStopwords, TextProcessing::removeStopwords(text));
TEXT_BENCHMARK(RemovePunctuations, TextProcessing::removePunctuations(text));
TEXT_BENCHMARK(Bigrams, TextProcessing::bigrams(text));
TEXT_BENCHMARK(Trigrams, TextProcessing::trigrams(text));
// Each line against the next one; the large text against itself. Bytes counted: the first text.
TEXT_BENCHMARK(DiceScore, TextProcessing::getDiceScore(text, next));

// As a host uses it: one object and one list of kind names for every sentence.
std::size_t featuresOf(std::string_view text, const char* kind) {
  static corvanel::FeaturesVector vector;
  static const std::vector<std::string> tokens{"tokens"};
  static const std::vector<std::string> bigrams{"bigrams"};
  vector.appendFeatures(text, std::string_view(kind) == "tokens" ? tokens : bigrams);
  return vector.features()->size();
}

TEXT_BENCHMARK(TokensFeature, featuresOf(text, "tokens"));
TEXT_BENCHMARK(BigramsFeature, featuresOf(text, "bigrams"));

}  // namespace

BENCHMARK_MAIN();
