// Speed of the tagger's tokenizer: tokens and bytes a second on the treebank's dev text, on 10 MB of
// it, and on inputs that a careless cutter would take quadratic time on.
#include <benchmark/benchmark.h>

#include <iterator>
#include <string>

#include "TreebankText.h"
#include "text/tagger/Tokenizer.h"

namespace {

using corvanel::bench::devText;
using corvanel::bench::repeatedTo;

void run(benchmark::State& state, const std::string& text) {
  if (text.empty()) {
    state.SkipWithError("corpus absent: " CORVANEL_DATA_DIR);
    return;
  }
  std::size_t tokens = 0;
  for (auto _ : state) {
    const auto cut = corvanel::tagger::tokenize(text);
    tokens = cut.size();
    benchmark::DoNotOptimize(cut.data());
  }
  corvanel::bench::reportTokens(state, tokens, text.size());
}

void BM_DevText(benchmark::State& state) { run(state, devText()); }

void BM_TenMegabytes(benchmark::State& state) {
  static const std::string text = devText().empty() ? std::string() : repeatedTo(devText(), 10'000'000);
  run(state, text);
}

void BM_MegabyteWithoutSpaces(benchmark::State& state) {
  static const std::string units[] = {"a", "a-", "1-", "a.", "x@", "\xff", ":)"};
  static std::string texts[std::size(units)];
  std::string& text = texts[state.range(0)];
  if (text.empty()) text = repeatedTo(units[state.range(0)], 1'000'000);
  run(state, text);
}

}  // namespace

BENCHMARK(BM_DevText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenMegabytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MegabyteWithoutSpaces)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
