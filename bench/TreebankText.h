// Inputs shared by the tokenizer and tagger benchmarks: the sentences of the treebank's dev split
// and texts made by repeating a piece.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::bench {

/// The `# text` lines of the dev split; empty when the corpus is absent.
inline const std::vector<std::string>& devSentences() {
  static const std::vector<std::string> sentences = [] {
    std::ifstream in(CORVANEL_DATA_DIR "/ud-english-ewt/en_ewt-ud-dev.conllu");
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("# text = ")) all.push_back(line.substr(9));
    return all;
  }();
  return sentences;
}

/// The dev sentences, one a line.
inline const std::string& devText() {
  static const std::string text = [] {
    std::string all;
    for (const auto& s : devSentences()) all.append(s).push_back('\n');
    return all;
  }();
  return text;
}

/// `unit` repeated until the text holds at least `size` bytes.
inline std::string repeatedTo(std::string_view unit, std::size_t size) {
  std::string text;
  text.reserve(size + unit.size());
  while (text.size() < size) text += unit;
  return text;
}

/// Bytes a second, and `tokens` a call as tokens a second.
inline void reportTokens(benchmark::State& state, std::size_t tokens, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["tokens/s"] =
      benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace corvanel::bench
