// Speed of the English tagger, from raw text to the list of tagged spans: tokens a second on the
// treebank's dev text (whole, and sentence by sentence), on 10 MB of it and on bad input (invalid
// UTF-8, a megabyte without spaces, at two sizes to show that time grows linearly). Before the
// benchmarks run, the first call's time is printed: it includes loading the compiled-in model.
// "tokens" counts what the tokenizer cuts, punctuation included. BM_TagMany measures
// Tagger::tagMany against the number of threads.
#include <benchmark/benchmark.h>
#include <corvanel/Tagger.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "TreebankText.h"
#include "text/tagger/EmbeddedModel.h"
#include "text/tagger/Tagger.h"
#include "text/tagger/TaggerModel.h"
#include "text/tagger/Tokenizer.h"

namespace {

using corvanel::bench::devSentences;
using corvanel::bench::devText;
using corvanel::bench::repeatedTo;
using corvanel::bench::reportTokens;

void run(benchmark::State& state, const std::string& text) {
  if (text.empty()) {
    state.SkipWithError("corpus absent: " CORVANEL_DATA_DIR);
    return;
  }
  const std::size_t tokens = corvanel::tagger::tokenize(text).size();
  for (auto _ : state) {
    const auto spans = corvanel::tagger::tag(text);
    benchmark::DoNotOptimize(spans.data());
  }
  reportTokens(state, tokens, text.size());
}

void BM_DevText(benchmark::State& state) { run(state, devText()); }

void BM_DevSentences(benchmark::State& state) {
  const auto& sentences = devSentences();
  if (sentences.empty()) {
    state.SkipWithError("corpus absent: " CORVANEL_DATA_DIR);
    return;
  }
  std::size_t tokens = 0, bytes = 0;
  for (const auto& s : sentences) {
    tokens += corvanel::tagger::tokenize(s).size();
    bytes += s.size();
  }
  for (auto _ : state)
    for (const auto& s : sentences) {
      const auto spans = corvanel::tagger::tag(s);
      benchmark::DoNotOptimize(spans.data());
    }
  reportTokens(state, tokens, bytes);
}

void BM_TenMegabytes(benchmark::State& state) {
  static const std::string text = devText().empty() ? std::string() : repeatedTo(devText(), 10'000'000);
  run(state, text);
}

// Bad input at 1 MB and 2 MB: the second should take twice as long, no more.
void BM_WithoutSpaces(benchmark::State& state) {
  static const std::string units[] = {"a", "a-", "x.", "\xff", "\xc3(", ":)"};
  const std::string text = repeatedTo(units[state.range(0)], static_cast<std::size_t>(state.range(1)));
  run(state, text);
}

// Tagger::tagMany over the dev sentences, each a text, on 1 to 8 threads: tokens a second over
// all threads (wall-clock time), which grows near linearly while each thread has a core.
void BM_TagMany(benchmark::State& state) {
  const auto& sentences = devSentences();
  if (sentences.empty()) {
    state.SkipWithError("corpus absent: " CORVANEL_DATA_DIR);
    return;
  }
  // Eight copies, so that each thread has enough to do for the start-up not to count.
  std::vector<std::string_view> texts;
  for (int copy = 0; copy < 8; ++copy) texts.insert(texts.end(), sentences.begin(), sentences.end());
  std::size_t tokens = 0, bytes = 0;
  for (const auto& s : texts) {
    tokens += corvanel::tagger::tokenize(s).size();
    bytes += s.size();
  }
  for (auto _ : state) {
    const auto all = corvanel::Tagger::tagMany(texts, static_cast<unsigned>(state.range(0)));
    benchmark::DoNotOptimize(all.data());
  }
  reportTokens(state, tokens, bytes);
}

// What the first call spends on the model: checking its layout and building the views.
void BM_ModelParse(benchmark::State& state) {
  for (auto _ : state) {
    auto model = corvanel::tagger::Model::parse(corvanel::tagger::embeddedModel());
    benchmark::DoNotOptimize(model);
  }
}

}  // namespace

BENCHMARK(BM_DevText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DevSentences)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenMegabytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WithoutSpaces)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 5, 1), {1'000'000, 2'000'000}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagMany)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelParse)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Timed before anything else touches the tagger, so the model is loaded inside this call.
  const auto start = std::chrono::steady_clock::now();
  const auto spans = corvanel::tagger::tag("The first call loads the model.");
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("first call of tag(), model load included: %.3f ms (%zu spans); model %zu bytes\n", ms,
              spans.size(), corvanel::tagger::embeddedModel().size());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
