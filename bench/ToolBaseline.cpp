// The library's own figures for what `corvanel train` and `corvanel predict` do, in one process
// on one thread, for bench/cli-throughput to set the tool's whole-process figures beside.
//
//     corvanel-bench-tool-baseline FILE.tsv KINDS
//
// Prints one JSON line: the documents, and the seconds to train (featurize every line, train,
// build the model and its bytes) and to predict (read the bytes back, featurize every line,
// predict its best label and write it into a buffer). Reading the file is not timed.
#include <corvanel/Bayes.h>
#include <corvanel/FeaturesVector.h>
#include <corvanel/Model.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Line {
  std::string_view label, text;
};

std::vector<Line> linesOf(std::string_view bytes) {
  std::vector<Line> lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view line = bytes.substr(0, end);
    const std::size_t tab = line.find('\t');
    if (tab != std::string_view::npos) lines.push_back({line.substr(0, tab), line.substr(tab + 1)});
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string> kindsOf(std::string_view list) {
  std::vector<std::string> kinds;
  for (std::size_t comma; (comma = list.find(',')) != std::string_view::npos; list.remove_prefix(comma + 1))
    kinds.emplace_back(list.substr(0, comma));
  kinds.emplace_back(list);
  return kinds;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: corvanel-bench-tool-baseline FILE.tsv KINDS\n");
    return 2;
  }
  std::ostringstream read;
  read << std::ifstream(argv[1], std::ios::binary).rdbuf();
  const std::string bytes = read.str();
  const std::vector<Line> lines = linesOf(bytes);
  const std::vector<std::string> kinds = kindsOf(argv[2]);

  auto start = std::chrono::steady_clock::now();
  corvanel::Bayes bayes;
  corvanel::FeaturesVector vector;
  for (const Line& line : lines) {
    vector.appendFeatures(line.text, kinds);
    bayes.train(*vector.features(), line.label);
  }
  const std::vector<std::byte> model = corvanel::Model(bayes, {{"features", argv[2]}}, 1).toBytes();
  const double train = secondsSince(start);

  start = std::chrono::steady_clock::now();
  const corvanel::Model loaded = corvanel::Model::fromBytes(model);
  std::string out;
  for (const Line& line : lines) {
    vector.appendFeatures(line.text, kinds);
    const auto best = loaded.predict(*vector.features());
    out += best.empty() ? std::string() : best.front().label;
    out += '\n';
  }
  const double predict = secondsSince(start);
  std::printf(
      "{\"documents\": %zu, \"train_seconds\": %.6f, \"predict_seconds\": %.6f, \"output_bytes\": %zu}\n",
      lines.size(), train, predict, out.size());
  return 0;
}
