// How fast the strict reader reads and the writer writes: a service answer of the usual size,
// and a large array of objects the size of the client's body limit. Texts of hostile shapes, many
// tiny values, report beside the time of a parse (and of freeing its value) the reader's peak heap
// above the text (counters peak_MiB and peak_per_byte, per byte of text), counted through a
// replaced operator new at the size that the C allocator takes for each block.
#include <benchmark/benchmark.h>
#include <corvanel/JsonValue.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "HeapCounter.h"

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

// ---- Hostile shapes: many small values -----------------------------------------------------------

// The `index`th key of four characters from a 62-letter alphabet, all distinct up to 62^4.
std::string shortKey(std::size_t index) {
  static constexpr std::string_view kLetters =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string key(4, '0');
  for (auto& letter : key) {
    letter = kLetters[index % kLetters.size()];
    index /= kLetters.size();
  }
  return key;
}

// `open`, then elements made by `element(i)` joined by commas, then `close`: as many as fit in `bytes`.
template <typename Element>
std::string filled(std::size_t bytes, char open, Element element, char close) {
  std::string text(1, open);
  for (std::size_t i = 0;; ++i) {
    const std::string next = element(i);
    if (text.size() + next.size() + 2 > bytes) break;
    if (i > 0) text += ',';
    text += next;
  }
  return text += close;
}

// A hostile text: `element` repeated in one array, or, where it is empty, one object of distinct
// four-letter keys, each with the value 0.
struct Shape {
  std::string_view label;
  std::string_view element;
};
constexpr Shape kShapes[] = {
    {"[0,0,...]", "0"},
    {"[[],[],...]", "[]"},
    {"[{},{},...]", "{}"},
    {R"(["a","a",...])", R"("a")"},
    {"[1e1,1e1,...]", "1e1"},
    {"[[0],[0],...]", "[0]"},
    {"[[0,0,0],...]", "[0,0,0]"},
    {R"([{"":0},...])", R"({"":0})"},
    {"[[[0]]],... 31 deep", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[0]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]"},
    {R"({"0000":0,...})", ""},
};

std::string hostileText(const Shape& shape, std::size_t bytes) {
  if (shape.element.empty())
    return filled(
        bytes, '{', [](std::size_t i) { return '"' + shortKey(i) + R"(":0)"; }, '}');
  return filled(
      bytes, '[', [&shape](std::size_t) { return std::string(shape.element); }, ']');
}

// range(0): the shape; range(1): the most bytes of text.
void parseHostile(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(1));
  const Shape& shape = kShapes[state.range(0)];
  const std::string text = hostileText(shape, bytes);
  bool parsed = false;
  const auto peak = static_cast<double>(
      corvanel::testing::heap::peakOf([&] { parsed = corvanel::JsonValue::parse(text).has_value(); }));
  if (!parsed) state.SkipWithError("the reader refused the text");
  for (auto _ : state) benchmark::DoNotOptimize(corvanel::JsonValue::parse(text));
  state.SetLabel(std::string(shape.label));
  state.counters["peak_MiB"] = peak / (1 << 20);
  state.counters["peak_per_byte"] = peak / static_cast<double>(text.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(parseHostile)
    ->ArgNames({"shape", "bytes"})
    // 2^18 + 1 zeros, where an array grown by doubling holds the most spare room; 1 MiB; 16 MiB.
    ->ArgsProduct({benchmark::CreateDenseRange(0, std::size(kShapes) - 1, 1), {524291, 1 << 20, 16 << 20}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
