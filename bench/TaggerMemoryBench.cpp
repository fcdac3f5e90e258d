// Time and heap memory of TextProcessing::posTagger and of the "pos" feature kind, one call an
// iteration, on 32 MB of English (the treebank's dev text repeated, one sentence a line, and the
// same text as one line) and on 32 MB of bytes that are not UTF-8 (0xFF). "peak MB" is the most
// heap that the call held at once beyond what was live before it, its result included; "result MB"
// is what the result holds after the call. Heap bytes are counted by this program's own global
// operator new, which sees the library's allocations too, as malloc's usable sizes.
#include <benchmark/benchmark.h>
#include <corvanel/FeaturesVector.h>
#include <corvanel/TextProcessing.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "HeapCounter.h"
#include "TreebankText.h"

namespace {

constexpr std::size_t kSize = 32'000'000;

const std::string& english() {
  static const std::string text = corvanel::bench::devText().empty()
                                      ? std::string()
                                      : corvanel::bench::repeatedTo(corvanel::bench::devText(), kSize);
  return text;
}

// The same text with its line breaks turned into spaces: one line of 32 MB.
const std::string& englishOneLine() {
  static const std::string text = [] {
    std::string all = english();
    std::replace(all.begin(), all.end(), '\n', ' ');
    return all;
  }();
  return text;
}

const std::string& badBytes() {
  static const std::string text(kSize, '\xff');
  return text;
}

auto posTagger(const std::string& text) { return corvanel::TextProcessing::posTagger(text); }

// The list itself, not a copy, so that the result is counted once.
std::shared_ptr<corvanel::TokenList> posFeature(const std::string& text) {
  corvanel::FeaturesVector features;
  features.appendFeatures(text, {"pos"});
  return features.features();
}

std::size_t itemsOf(const std::vector<corvanel::TaggedWord>& words) { return words.size(); }
std::size_t itemsOf(const std::shared_ptr<corvanel::TokenList>& list) { return list->size(); }

// Runs `call` once an iteration and reports its heap figures, in MB of 10^6 bytes.
template <typename Call>
void measure(benchmark::State& state, const std::string& text, Call&& call) {
  if (text.empty()) {
    state.SkipWithError("corpus absent: " CORVANEL_DATA_DIR);
    return;
  }
  std::size_t peak = 0, result = 0, items = 0;
  for (auto _ : state) {
    namespace heap = corvanel::testing::heap;
    const std::int64_t before = heap::startPeak();
    {
      const auto out = call(text);
      result = static_cast<std::size_t>(heap::live() - before);
      items = itemsOf(out);
      benchmark::DoNotOptimize(&out);
    }
    peak = std::max(peak, static_cast<std::size_t>(heap::peak() - before));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["peak MB"] = static_cast<double>(peak) / 1e6;
  state.counters["result MB"] = static_cast<double>(result) / 1e6;
  state.counters["items"] = static_cast<double>(items);
}

void BM_PosTaggerEnglish(benchmark::State& state) { measure(state, english(), posTagger); }
void BM_PosTaggerEnglishOneLine(benchmark::State& state) { measure(state, englishOneLine(), posTagger); }
void BM_PosTaggerBadBytes(benchmark::State& state) { measure(state, badBytes(), posTagger); }
void BM_PosFeatureEnglish(benchmark::State& state) { measure(state, english(), posFeature); }
void BM_PosFeatureBadBytes(benchmark::State& state) { measure(state, badBytes(), posFeature); }

}  // namespace

BENCHMARK(BM_PosTaggerEnglish)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PosTaggerEnglishOneLine)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PosTaggerBadBytes)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PosFeatureEnglish)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PosFeatureBadBytes)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
