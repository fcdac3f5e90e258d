// train-tagger: learns the tagger's model from the treebank and its name annotations and writes
// the model file that the library compiles in. `train-tagger --help` lists the options;
// models/README.md has the command that made models/tagger.bin.
//
// Training is deterministic: sentence orders come from a fixed-seed generator of the trainer's own
// (Random.h), and the parallel parts are independent and joined in order (Parallel.h).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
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
#include "TrainingKey.h"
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
  std::vector<std::vector<std::pair<double, float>>> nameKnots;  // per tagger::NameSource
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
  const std::uint64_t document = tagger::hashBytes(documentOf(s.id));
  // combine() sets the lowest bit; the others are well mixed.
  return (tagger::combine(document, 0xca11b) >> 1) % static_cast<std::uint64_t>(o.calibrationParts);
}

// A model kept by an earlier run: its bytes and, in the file beside them, its steps and the
// fingerprint of its training. Empty when it is not there; when it was trained on other sentences,
// lists or settings, that is said and it is left to be trained again.
std::optional<ModelBytes> readKept(const std::filesystem::path& path, std::uint64_t key) {
  std::ifstream in(path, std::ios::binary);
  std::ifstream steps(path.string() + ".steps");
  ModelBytes model;
  std::uint64_t keptKey = 0;
  if (!in || !(steps >> model.steps.classes >> model.steps.names)) return std::nullopt;
  if (!(steps >> std::hex >> keptKey) || keptKey != key) {
    std::printf("%s: trained on other sentences, word lists or settings; training it again\n", path.c_str());
    return std::nullopt;
  }
  model.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return model;
}

bool writeKept(const std::filesystem::path& path, const ModelBytes& model, std::uint64_t key) {
  std::ofstream steps(path.string() + ".steps", std::ios::trunc);
  steps.precision(17);
  steps << model.steps.classes << ' ' << model.steps.names << '\n' << std::hex << key << '\n';
  return writeFile(path.string(), model.bytes) && static_cast<bool>(steps);
}

// The model trained without calibration part `part`, read from o.calibrationModels when an
// earlier run kept it there.
ModelBytes heldOutModel(const std::vector<GoldSentence>& kept, const GazetteerEntries& listed,
                        const TrainOptions& o, int part, Clock::time_point start) {
  const std::filesystem::path path =
      o.calibrationModels.empty()
          ? std::filesystem::path()
          : std::filesystem::path(o.calibrationModels) / ("held-out-" + std::to_string(part + 1) + ".bin");
  const std::uint64_t key = path.empty() ? 0 : trainingKey(kept, listed, o);
  if (!path.empty())
    if (auto model = readKept(path, key)) {
      std::printf("calibration run %d: model read from %s\n", part + 1, path.c_str());
      return *model;
    }
  ModelBytes model = trainModel(kept, listed, o, nullptr, start);
  if (!path.empty()) {
    std::error_code ignored;  // writeKept() tells when the folder is missing
    std::filesystem::create_directories(path.parent_path(), ignored);
    if (!writeKept(path, model, key)) std::fprintf(stderr, "train-tagger: cannot keep %s\n", path.c_str());
  }
  return model;
}

// The share of decisions right.
double shareRight(const std::vector<std::pair<double, bool>>& decisions) {
  std::size_t right = 0;
  for (const auto& d : decisions) right += d.second;
  return decisions.empty() ? 0.0 : double(right) / double(decisions.size());
}

// The confidences that `knots` give `decisions`, with whether each is right.
std::vector<std::pair<float, bool>> confidencesOf(const std::vector<std::pair<double, float>>& knots,
                                                  const std::vector<std::pair<double, bool>>& decisions) {
  std::vector<std::pair<float, bool>> pairs;
  for (const auto& [margin, right] : decisions) pairs.emplace_back(confidenceAt(knots, margin), right);
  return pairs;
}

std::vector<std::pair<double, float>> fitNames(const std::vector<std::pair<double, bool>>& names,
                                               const TrainOptions& o) {
  return o.nameCalibration == "logistic" ? fitLogisticKnots(names, 32) : fitKnots(names, o.namesPerKnot);
}

// The least carried names behind a map of their own; fewer are read through the map of the names
// found.
constexpr std::size_t kLeastCarried = 100;

// Prints the names' figures on the parts held out, sentence by sentence and as whole texts.
void printHeldOutNames(const std::vector<std::pair<double, bool>>& sentences,
                       const std::vector<std::pair<float, bool>>& texts, std::size_t gold) {
  const auto print = [gold](const char* how, std::size_t found, std::size_t right) {
    const double p = double(right) / double(std::max<std::size_t>(found, 1)),
                 r = double(right) / double(std::max<std::size_t>(gold, 1));
    std::printf("held out, %s: names P %.4f R %.4f F1 %.4f (%zu right, %zu found, %zu gold)\n", how, p, r,
                p + r > 0 ? 2 * p * r / (p + r) : 0.0, right, found, gold);
  };
  const auto rightOf = [](const auto& decisions) {
    return static_cast<std::size_t>(
        std::count_if(decisions.begin(), decisions.end(), [](const auto& d) { return d.second; }));
  };
  print("sentence by sentence", sentences.size(), rightOf(sentences));
  print("as whole texts", texts.size(), rightOf(texts));
}

// The share of (confidence, right) pairs right.
double shareOf(const std::vector<std::pair<float, bool>>& names) {
  const auto right = std::count_if(names.begin(), names.end(), [](const auto& n) { return n.second; });
  return double(right) / double(std::max<std::size_t>(names.size(), 1));
}

// The maps of the names, in the order of tagger::NameSource: that of the names of sentences tagged
// one by one; with o.carriedCalibration one for the names carried from an earlier mention spelt
// alike, from the documents tagged as whole texts (without it, a carried name is read by the first
// map at the earlier mention's margin, as sure as that mention); and, unless o.shortenedAsEarlier,
// one for the names named by a short form of an earlier name, when at least o.namesPerKnot of
// them were. A short form takes the type alone of the name it stands for, so it is right more
// often than that name, whose extent counts too. In a whole text a name's first mention is right
// less often than the names of single sentences and its mentions found again more often, and the
// two together as often, so the names found of both have the first map.
std::optional<std::vector<std::vector<std::pair<double, float>>>> fitNameLists(
    const CalibrationSamples& samples, const TextNameSamples& text, const TrainOptions& o) {
  std::vector<std::pair<double, bool>> found;
  for (const auto& names : samples.names) found.insert(found.end(), names.begin(), names.end());
  std::vector<std::vector<std::pair<double, float>>> lists = {fitNames(found, o)};
  if (lists[0].empty()) return std::nullopt;
  const auto& carried = text[static_cast<std::size_t>(tagger::NameSource::kCarried)];
  const auto& shortened = text[static_cast<std::size_t>(tagger::NameSource::kShortened)];
  lists.push_back(o.carriedCalibration && carried.size() >= kLeastCarried ? fitNames(carried, o) : lists[0]);
  if (!o.shortenedAsEarlier && shortened.size() >= o.namesPerKnot) lists.push_back(fitNames(shortened, o));
  while (lists.size() > 1 && lists.back() == lists[lists.size() - 2]) lists.pop_back();  // the same map once
  const auto sentences = confidencesOf(lists[0], found);
  std::printf("calibration: names from %zu (%.4f right), %zu knots; held-out error %.4f (by chance %.4f)\n",
              found.size(), shareRight(found), lists[0].size(), calibrationError(sentences),
              chanceCalibrationError(sentences));
  std::vector<std::pair<float, bool>> all;  // every name of the texts, with the confidence tag() gives it
  for (std::size_t source = 0; source < text.size(); ++source)
    for (const auto& [margin, right] : text[source])
      all.emplace_back(confidenceAt(lists[std::min(source, lists.size() - 1)], margin), right);
  const auto how = [&lists](tagger::NameSource source) {
    const auto list = std::min(static_cast<std::size_t>(source), lists.size() - 1);
    return lists[list] != lists[0] ? "a map of their own" : "as sure as the earlier name";
  };
  std::printf(
      "calibration: names of whole texts %zu (%.4f right), %zu of them carried (%.4f right, %s) and %zu "
      "named by a short form (%.4f right, %s); held-out error %.4f (by chance %.4f)\n",
      all.size(), shareOf(all), carried.size(), shareRight(carried), how(tagger::NameSource::kCarried),
      shortened.size(), shareRight(shortened), how(tagger::NameSource::kShortened), calibrationError(all),
      chanceCalibrationError(all));
  printHeldOutNames(found, all, samples.goldNames);
  return lists;
}

// Of the pairs whose confidence is below `below`: their number, mean confidence and share right.
struct LowPairs {
  std::size_t count = 0;
  double confidence = 0, right = 0;
};
LowPairs pairsBelow(const std::vector<std::pair<float, bool>>& pairs, float below) {
  LowPairs low;
  for (const auto& [confidence, ok] : pairs)
    if (confidence < below) ++low.count, low.confidence += confidence, low.right += ok;
  if (low.count) low.confidence /= double(low.count), low.right /= double(low.count);
  return low;
}

// Prints how the held-out models' names on dev fare through the map fitted to their held-out
// parts. Where dev departs from the training data (a flatter curve from margin to share right,
// say), these models show it too, apart from any draw of the final model.
void printHeldOutModelsOnDev(const std::vector<std::pair<ModelBytes, std::vector<GoldSentence>>>& heldOut,
                             const std::vector<std::pair<double, float>>& knots,
                             const std::vector<std::pair<double, bool>>& heldOutNames,
                             const TrainOptions& o) {
  if (o.devTreebank.empty() || o.devNames.empty()) return;
  auto dev = readTreebank(o.devTreebank);
  if (!dev || !attachNames(*dev, o.devNames)) return;
  CalibrationSamples samples;
  for (const auto& [trained, part] : heldOut)
    collectSamples(*tagger::Model::parse(trained.bytes), trained.steps, *dev, samples);
  std::vector<std::pair<double, bool>> names;
  for (const auto& type : samples.names) names.insert(names.end(), type.begin(), type.end());
  const auto onDev = confidencesOf(knots, names);
  constexpr float kLow = 0.6f;
  const LowPairs devLow = pairsBelow(onDev, kLow),
                 heldLow = pairsBelow(confidencesOf(knots, heldOutNames), kLow);
  std::printf(
      "calibration: the %zu held-out models on dev (treebank tokens): names %zu (%.4f right), error %.4f; "
      "below a confidence of %.1f %zu at %.4f, %.4f right, against %zu at %.4f, %.4f right, held out\n",
      heldOut.size(), names.size(), shareRight(names), calibrationError(onDev), kLow, devLow.count,
      devLow.confidence, devLow.right, heldLow.count, heldLow.confidence, heldLow.right);
}

// Trains a model without each of the first o.calibrationRuns parts of the documents in turn, tags
// the part left out with it, and fits the maps from margins to confidences to what it got right.
std::optional<CalibrationTable> calibrate(const std::vector<GoldSentence>& train,
                                          const GazetteerEntries& listed, const TrainOptions& o,
                                          Clock::time_point start) {
  CalibrationSamples samples;
  std::vector<std::pair<ModelBytes, std::vector<GoldSentence>>> heldOut;  // each model and its part
  for (int part = 0; part < o.calibrationRuns; ++part) {
    std::vector<GoldSentence> kept, left;
    for (const auto& s : train)
      (calibrationPart(s, o) == static_cast<std::size_t>(part) ? left : kept).push_back(s);
    std::printf("calibration run %d: %zu sentences kept, %zu held out\n", part + 1, kept.size(), left.size());
    heldOut.emplace_back(heldOutModel(kept, listed, o, part, start), std::move(left));
    const auto model = tagger::Model::parse(heldOut.back().first.bytes);
    if (!model) return std::nullopt;
    collectSamples(*model, heldOut.back().first.steps, heldOut.back().second, samples);
  }
  CalibrationTable table;
  table.classKnots = fitKnots(samples.classes, o.classesPerKnot);
  if (table.classKnots.empty()) return std::nullopt;
  table.fixed = samples.fixed ? static_cast<float>(double(samples.fixedRight) / double(samples.fixed)) : 1.0f;
  std::printf(
      "calibration: classes from %zu decisions (%.4f right), %zu knots; %zu fixed words, %.4f right\n",
      samples.classes.size(), shareRight(samples.classes), table.classKnots.size(), samples.fixed,
      table.fixed);
  // The names of whole texts need the map of the names found: it tells which names are remembered.
  std::vector<std::pair<double, bool>> found;
  for (const auto& names : samples.names) found.insert(found.end(), names.begin(), names.end());
  const auto foundKnots = fitNames(found, o);
  TextNameSamples text;
  for (const auto& [trained, left] : heldOut)
    collectTextSamples(*tagger::Model::parse(trained.bytes), trained.steps, left, foundKnots, text);
  auto lists = fitNameLists(samples, text, o);
  if (!lists) return std::nullopt;
  table.nameKnots = std::move(*lists);
  printHeldOutModelsOnDev(heldOut, table.nameKnots[0], found, o);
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
  if (o.calibrateOnly ? o.calibrationRuns == 0 : o.output.empty()) {
    std::fprintf(stderr, o.calibrateOnly ? "train-tagger: --calibrate-only needs --calibration-runs above 0\n"
                                         : "train-tagger: --output is required\n");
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
    if (o.calibrateOnly) return 0;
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
