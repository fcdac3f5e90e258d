// train-tagger: learns the tagger's model from the treebank and its name annotations and writes
// the model file that the library compiles in. `train-tagger --help` lists the options;
// models/README.md has the command that made models/tagger.bin.
//
// Training is deterministic: sentence orders come from a fixed-seed generator of the trainer's own
// (Random.h), and the parallel parts are independent and joined in order (Parallel.h).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../common/Corpus.h"
#include "ClassPasses.h"
#include "DevFigures.h"
#include "Gazetteer.h"
#include "NameModel.h"
#include "TaggerModelWriter.h"
#include "TrainOptions.h"
#include "TrainingData.h"
#include "TrainingGazetteer.h"
#include "TrainingLexicon.h"
#include "text/tagger/Features.h"

namespace corvanel::tools {
namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

std::optional<std::vector<GoldSentence>> readTraining(const TrainOptions& o) {
  auto train = readTreebank(o.treebank);
  if (!train) {
    std::fprintf(stderr, "train-tagger: cannot read %s\n", o.treebank.c_str());
    return std::nullopt;
  }
  const auto match = attachNames(*train, o.names);
  if (!match) {
    std::fprintf(stderr, "train-tagger: cannot read %s\n", o.names.c_str());
    return std::nullopt;
  }
  std::printf("train: %zu sentences; names matched %zu, differing (skipped) %zu, missing %zu\n",
              train->size(), match->matched, match->differing, match->missing);
  return train;
}

std::optional<GazetteerEntries> readLists(const GazetteerSources& sources) {
  GazetteerEntries listed;
  GazetteerCounts n;
  if (!readGazetteer(sources, listed, n)) {
    std::fprintf(stderr, "train-tagger: cannot read a gazetteer source\n");
    return std::nullopt;
  }
  std::printf(
      "gazetteer: %zu keys; names from WordNet %zu, given %zu, family %zu, zones %zu, proper words %zu; "
      "dictionary classes of %zu words; cities %zu; brands %zu\n",
      listed.entries().size(), n.wordnet, n.given, n.family, n.zones, n.proper, n.dictionaryWords, n.cities,
      n.brands);
  return listed;
}

void printStats(const char* title, const LinearStats& stats) {
  std::printf("%s: %zu rows kept, %zu dropped, %zu bytes, step %.3g\n", title, stats.rows, stats.dropped,
              stats.bytes, stats.step);
}

void writeGazetteer(TaggerModelWriter& writer, const GazetteerEntries& listed) {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> entries(listed.entries().begin(),
                                                               listed.entries().end());
  std::sort(entries.begin(), entries.end());
  const std::size_t bytes = writer.gazetteer(entries);
  std::printf("gazetteer: %zu keys with the training names, %zu bytes\n", entries.size(), bytes);
}

void writeWordRows(TaggerModelWriter& writer, const std::vector<GoldSentence>& train) {
  std::map<std::uint64_t, std::string> words;
  for (const auto& s : train)
    for (const auto& w : s.words) words.emplace(tagger::hashBytes(w), w);
  std::printf("word rows: %zu\n", writer.wordRows(words));
}

std::vector<unsigned char> assembleModel(const TrainedLexicon& lexicon, const Rows& passes, const Rows& names,
                                         const GazetteerEntries& listed,
                                         const std::vector<GoldSentence>& train, const TrainOptions& o) {
  TaggerModelWriter writer;
  writer.lexicon(lexicon.entries);
  printStats("class passes", writer.linear(bothPassClasses(), passes, o.classPrune));
  printStats("names", writer.linear(kLabels, names, o.namePrune));
  if (!listed.empty()) writeGazetteer(writer, listed);
  writeWordRows(writer, train);
  return writer.bytes();
}

bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::fprintf(stderr, "train-tagger: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

struct TrainedModels {
  Rows passes, names;
};

// The jackknifed passes first, since the final passes and the names learn from their tags; then
// the final passes and the names side by side.
TrainedModels trainModels(const std::vector<Prepared>& data, const TrainOptions& o, Clock::time_point start) {
  const Context first = firstPassFolds(data, o);
  std::printf("first pass folds done (%.1f s)\n", seconds(start));
  const Context second = secondPassFolds(data, first, o);
  std::printf("second pass folds done (%.1f s)\n", seconds(start));
  auto names = std::async(std::launch::async, [&] { return trainNameModel(data, second, o); });
  TrainedModels models{trainFinalPasses(data, first, o), names.get()};
  std::printf("final models done (%.1f s)\n", seconds(start));
  return models;
}

int run(int argc, char** argv) {
  TrainOptions o;
  if (const auto status = parseTrainOptions(argc, argv, o)) return *status;
  const auto start = Clock::now();
  const auto train = readTraining(o);
  auto listed = train ? readLists(o.gazetteer) : std::nullopt;
  if (!listed) return 1;

  auto data = prepareSentences(*train, o.folds);
  markListed(data, addTrainingNames(*train, data, o.folds, *listed));
  const TrainedLexicon lexicon = buildLexicon(data, o);
  std::printf("lexicon: %zu keys (spellings and lowered forms), %zu fixed to one class\n",
              lexicon.entries.size(), lexicon.fixedWords);

  const TrainedModels models = trainModels(data, o, start);

  const auto bytes = assembleModel(lexicon, models.passes, models.names, *listed, *train, o);
  if (!writeFile(o.output, bytes)) return 1;
  std::printf("wrote %s: %zu bytes (%.1f s)\n", o.output.c_str(), bytes.size(), seconds(start));

  if (o.devTreebank.empty()) return 0;
  if (!printDevFigures(bytes, o.devTreebank, o.devNames)) {
    std::fprintf(stderr, "train-tagger: cannot check the model on %s\n", o.devTreebank.c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace corvanel::tools

int main(int argc, char** argv) { return corvanel::tools::run(argc, argv); }
