// The fingerprint that lets train-tagger reuse a kept calibration model: any change to what the
// weights depend on must change it, and nothing else may, or the models would be trained again
// for every way of calibrating.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../tools/train-tagger/TrainingKey.h"

namespace corvanel::tools {
namespace {

std::vector<GoldSentence> sentences() {
  GoldSentence s;
  s.id = "doc-1";
  s.text = "Tony Blair spoke";
  s.words = {"Tony", "Blair", "spoke"};
  s.upos = {"PROPN", "PROPN", "VERB"};
  s.begin = {0, 5, 11};
  s.end = {4, 10, 16};
  s.names = {"B-PER", "I-PER", "O"};
  return {s, s};
}

GazetteerEntries listed() {
  GazetteerEntries entries;
  entries.addWord("tehran", 1);
  entries.addWord("hano", 2);
  return entries;
}

struct Change {
  const char* what;
  std::function<void(std::vector<GoldSentence>&, GazetteerEntries&, TrainOptions&)> apply;
};

TEST(TrainingKeyTest, ChangesWithWhatTheWeightsDependOn) {
  const TrainOptions base;
  const std::uint64_t key = trainingKey(sentences(), listed(), base);
  const std::vector<Change> changes = {
      {"a word", [](auto& s, auto&, auto&) { s[1].words[2] = "spoken"; }},
      {"a class", [](auto& s, auto&, auto&) { s[0].upos[2] = "NOUN"; }},
      {"a name label", [](auto& s, auto&, auto&) { s[0].names[1] = "I-ORG"; }},
      {"an offset", [](auto& s, auto&, auto&) { s[0].begin[1] = 6; }},
      {"the text", [](auto& s, auto&, auto&) { s[0].text += " "; }},
      {"a sentence less", [](auto& s, auto&, auto&) { s.pop_back(); }},
      {"words moved between two lists",
       [](auto& s, auto&, auto&) {
         s[0].words = {"Tony", "Blair"};
         s[0].upos = {"PROPN", "PROPN", "VERB", "spoke"};
       }},
      {"a gazetteer entry", [](auto&, auto& g, auto&) { g.addWord("blair", 4); }},
      {"an entry's bits", [](auto&, auto& g, auto&) { g.addWord("hano", 8); }},
      {"the seed", [](auto&, auto&, auto& o) { o.seed += 1; }},
      {"class epochs", [](auto&, auto&, auto& o) { o.classEpochs += 1; }},
      {"name epochs", [](auto&, auto&, auto& o) { o.nameEpochs += 1; }},
      {"the name beam", [](auto&, auto&, auto& o) { o.nameBeam += 1; }},
      {"neighbour rows", [](auto&, auto&, auto& o) { o.neighbourRows += 1; }},
      {"class pruning", [](auto&, auto&, auto& o) { o.classPrune += 0.25; }},
      {"name pruning", [](auto&, auto&, auto& o) { o.namePrune += 0.25; }},
      {"the fixed share", [](auto&, auto&, auto& o) { o.fixedShare -= 0.01; }},
      {"the calibration parts", [](auto&, auto&, auto& o) { o.calibrationParts += 1; }},
  };
  for (const Change& change : changes) {
    std::vector<GoldSentence> s = sentences();
    GazetteerEntries g = listed();
    TrainOptions o = base;
    change.apply(s, g, o);
    EXPECT_NE(trainingKey(s, g, o), key) << change.what;
  }
}

TEST(TrainingKeyTest, StaysForTheCalibrationsFittingAndTheFilesNamed) {
  const std::uint64_t key = trainingKey(sentences(), listed(), TrainOptions{});
  TrainOptions o;
  o.output = "elsewhere.bin";
  o.devTreebank = "dev.conllu";
  o.nameCalibration = "logistic";
  o.namesPerKnot = 7;
  o.classesPerKnot = 9;
  o.carriedCalibration = true;
  o.calibrationModels = "/tmp/kept";
  o.calibrateOnly = true;
  EXPECT_EQ(trainingKey(sentences(), listed(), o), key);

  GazetteerEntries sameEntriesOtherOrder;
  sameEntriesOtherOrder.addWord("hano", 2);
  sameEntriesOtherOrder.addWord("tehran", 1);
  EXPECT_EQ(trainingKey(sentences(), sameEntriesOtherOrder, TrainOptions{}), key);
}

}  // namespace
}  // namespace corvanel::tools
