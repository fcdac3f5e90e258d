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
#include "Calibration.h"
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

// The words of the training data with their gazetteer entries in the lexicon and their rows, and
// the `neighbours` most frequent of them (ties in byte order) with their neighbour rows too.
void writeWordRows(TaggerModelWriter& writer, const std::vector<GoldSentence>& train,
                   std::size_t neighbours) {
  std::map<std::uint64_t, std::string> words;
  std::map<std::string, std::size_t> counts;
  for (const auto& s : train)
    for (const auto& w : s.words) {
      words.emplace(tagger::hashBytes(w), w);
      ++counts[w];
    }
  std::vector<std::pair<std::string, std::size_t>> ranked(counts.begin(), counts.end());
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  ranked.resize(std::min(ranked.size(), neighbours));
  std::vector<std::uint64_t> frequent;
  for (const auto& [w, count] : ranked) frequent.push_back(tagger::hashBytes(w));
  std::printf("lowered forms with their gazetteer entry: %zu\n", writer.listInLexicon(words));
  const WordRowStats stats = writer.wordRows(words, frequent);
  std::printf("word rows: %zu, %zu with neighbour rows, %zu bytes\n", stats.rows, stats.neighbours,
              stats.bytes);
}

// The map from margins (in weights) to confidences that the final model carries.
struct CalibrationTable {
  std::vector<std::pair<double, float>> classKnots;
  std::vector<std::vector<std::pair<double, float>>> nameKnots;  // per name type
  float fixed = 1;
};

// A model's bytes and the weight of one integer step of its class passes and of its names.
struct ModelBytes {
  std::vector<unsigned char> bytes;
  WeightSteps steps;
};

ModelBytes assembleModel(const TrainedLexicon& lexicon, const Rows& passes, const Rows& names,
                         const GazetteerEntries& listed, const std::vector<GoldSentence>& train,
                         const TrainOptions& o, const CalibrationTable* calibration) {
  TaggerModelWriter writer;
  writer.lexicon(lexicon.entries);
  const LinearStats classStats = writer.linear(bothPassClasses(), passes, o.classPrune);
  printStats("class passes", classStats);
  const LinearStats nameStats = writer.linear(kLabels, names, o.namePrune);
  printStats("names", nameStats);
  if (!listed.empty()) writeGazetteer(writer, listed);
  writeWordRows(writer, train, static_cast<std::size_t>(o.neighbourRows));
  if (calibration) {
    std::vector<std::vector<std::pair<std::int32_t, float>>> lists = {
        inSteps(calibration->classKnots, classStats.step)};
    for (const auto& knots : calibration->nameKnots) lists.push_back(inSteps(knots, nameStats.step));
    writer.calibration(lists, calibration->fixed);
  }
  return {writer.bytes(), {classStats.step, nameStats.step}};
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

// The whole model from `train` and the outside lists, with `calibration` when given.
ModelBytes trainModel(const std::vector<GoldSentence>& train, GazetteerEntries listed, const TrainOptions& o,
                      const CalibrationTable* calibration, Clock::time_point start) {
  auto data = prepareSentences(train, o.folds);
  markListed(data, addTrainingNames(train, data, o.folds, listed));
  const TrainedLexicon lexicon = buildLexicon(data, o);
  std::printf("lexicon: %zu keys (spellings and lowered forms), %zu fixed to one class\n",
              lexicon.entries.size(), lexicon.fixedWords);
  const TrainedModels models = trainModels(data, o, start);
  return assembleModel(lexicon, models.passes, models.names, listed, train, o, calibration);
}

// The part (of o.calibrationParts) that a training sentence's document falls in.
std::size_t calibrationPart(const GoldSentence& s, const TrainOptions& o) {
  const std::string_view id = s.id;
  const std::uint64_t document = tagger::hashBytes(id.substr(0, id.rfind('-')));
  // combine() sets the lowest bit; the others are well mixed.
  return (tagger::combine(document, 0xca11b) >> 1) % static_cast<std::uint64_t>(o.calibrationParts);
}

// Trains a model without each of the first o.calibrationRuns parts of the documents in turn, tags
// the part left out with it, and fits the map from margins to confidences to what it got right.
std::optional<CalibrationTable> calibrate(const std::vector<GoldSentence>& train,
                                          const GazetteerEntries& listed, const TrainOptions& o,
                                          Clock::time_point start) {
  CalibrationSamples samples;
  for (int part = 0; part < o.calibrationRuns; ++part) {
    std::vector<GoldSentence> kept, heldOut;
    for (const auto& s : train)
      (calibrationPart(s, o) == static_cast<std::size_t>(part) ? heldOut : kept).push_back(s);
    std::printf("calibration run %d: %zu sentences kept, %zu held out\n", part + 1, kept.size(),
                heldOut.size());
    const ModelBytes trained = trainModel(kept, listed, o, nullptr, start);
    const auto model = tagger::Model::parse(trained.bytes);
    if (!model) return std::nullopt;
    collectSamples(*model, trained.steps, heldOut, samples);
  }
  CalibrationTable table;
  table.classKnots = fitKnots(samples.classes, o.classesPerKnot);
  if (table.classKnots.empty()) return std::nullopt;
  // One map for the names of every type, or one per type.
  std::vector<std::vector<std::pair<double, bool>>> lists;
  if (o.nameTypeCalibration) {
    lists = samples.names;
  } else {
    lists.emplace_back();
    for (const auto& names : samples.names)
      lists.back().insert(lists.back().end(), names.begin(), names.end());
  }
  for (const auto& names : lists) {
    table.nameKnots.push_back(o.nameCalibration == "logistic" ? fitLogisticKnots(names, 32)
                                                              : fitKnots(names, o.namesPerKnot));
    if (table.nameKnots.back().empty()) return std::nullopt;
  }
  table.fixed = samples.fixed ? static_cast<float>(double(samples.fixedRight) / double(samples.fixed)) : 1.0f;
  const auto shareRight = [](const std::vector<std::pair<double, bool>>& decisions) {
    std::size_t right = 0;
    for (const auto& d : decisions) right += d.second;
    return decisions.empty() ? 0.0 : double(right) / double(decisions.size());
  };
  std::printf(
      "calibration: classes from %zu decisions (%.4f right), %zu knots; %zu fixed words, %.4f right\n",
      samples.classes.size(), shareRight(samples.classes), table.classKnots.size(), samples.fixed,
      table.fixed);
  for (std::size_t t = 0; t < lists.size(); ++t)
    std::printf("calibration: names (%s) from %zu (%.4f right), %zu knots\n",
                lists.size() > 1 ? kLabels[1 + 2 * t].c_str() + 2 : "all types", lists[t].size(),
                shareRight(lists[t]), table.nameKnots[t].size());
  std::printf("calibration done (%.1f s)\n", seconds(start));
  return table;
}

int run(int argc, char** argv) {
  TrainOptions o;
  if (const auto status = parseTrainOptions(argc, argv, o)) return *status;
  if (o.calibrationRuns >= o.calibrationParts) {
    std::fprintf(stderr, "train-tagger: --calibration-runs must be below --calibration-parts\n");
    return 2;
  }
  const auto start = Clock::now();
  const auto train = readTraining(o);
  const auto listed = train ? readLists(o.gazetteer) : std::nullopt;
  if (!listed) return 1;

  std::optional<CalibrationTable> calibration;
  if (o.calibrationRuns > 0) {
    calibration = calibrate(*train, *listed, o, start);
    if (!calibration) {
      std::fprintf(stderr, "train-tagger: the calibration found too few decisions to fit\n");
      return 1;
    }
  }
  const auto bytes = trainModel(*train, *listed, o, calibration ? &*calibration : nullptr, start).bytes;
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
