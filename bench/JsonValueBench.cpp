// How fast the strict reader reads and the writer writes: a service answer of the usual size,
// and a large array of objects near the body limit's order of magnitude.
#include <benchmark/benchmark.h>
#include <corvanel/JsonValue.h>

#include <string>

namespace {

const std::string kAnswer =
    R"({"label": "neg", "probability": {"neg": 0.6431, "neutral": 0.2014, "pos": 0.1555}, )"
    R"("text": "This was one of the bad movies. Will Never watch it again"})";

// About 1 MiB: objects with a string, an integer, a decimal and a nested array each.
std::string largeDocument() {
  std::string text = "[";
  for (int i = 0; text.size() < (1u << 20); ++i) {
    if (i > 0) text += ',';
    text += R"({"id":)" + std::to_string(i) + R"(,"word":"caf\u00e9 )" + std::to_string(i) +
            R"(","score":0.)" + std::to_string(1000 + i) + R"(,"tags":[true,null,"x"]})";
  }
  return text + "]";
}

void parseAnswer(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(corvanel::JsonValue::parse(kAnswer));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kAnswer.size()));
}
BENCHMARK(parseAnswer);

void parseLarge(benchmark::State& state) {
  const std::string text = largeDocument();
  for (auto _ : state) benchmark::DoNotOptimize(corvanel::JsonValue::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(parseLarge)->Unit(benchmark::kMillisecond);

void writeLarge(benchmark::State& state) {
  const std::string text = largeDocument();
  const auto value = corvanel::JsonValue::parse(text);
  for (auto _ : state) benchmark::DoNotOptimize(value->toString());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(writeLarge)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
