/*
 * Reads a model from its bytes, tags a held-out treebank with it and prints how many words and
 * names it gets right. The sentences are tagged one at a time on the treebank's own tokens, and
 * the word and name scorers add to one set of counts, which becomes percentages only when printed.
 * Name annotations have to be attached before scoring, because a sentence without them is left out
 * of the name figures. Each beam width tried starts from fresh counts.
 */
#include "DevFigures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "../common/Corpus.h"
#include "text/tagger/Annotate.h"
#include "text/tagger/LabelRules.h"
#include "text/tagger/LexicalClasses.h"
#include "text/tagger/TaggerModel.h"

namespace corvanel::tools {
namespace {

struct Figures {
  std::size_t words = 0, classCorrect = 0, uposCorrect = 0;
  std::size_t goldNames = 0, foundNames = 0, rightNames = 0;
  // Word and name errors share this map; the "name type " prefix keeps the two kinds apart.
  std::map<std::string, int> confusions;
  std::size_t unseen = 0, unseenCorrect = 0;
};

void scoreClasses(const tagger::Model& model, const GoldSentence& s,
                  const std::vector<tagger::TokenInfo>& tokens, const std::vector<std::uint8_t>& classes,
                  Figures& f) {
  for (std::size_t i = 0; i < s.words.size(); ++i) {
    const auto gold = tagger::lexicalClassOf(s.upos[i]);
    // A gold tag with no lexical class is not scored at all, so it is missing from the UPOS
    // figure's total as well.
    if (gold.empty()) continue;
    const auto upos = model.className(classes[i]);
    const auto guess = tagger::lexicalClassOf(upos);
    ++f.words;
    f.uposCorrect += upos == s.upos[i];
    // Looser than the UPOS count: a wrong tag still scores here if it falls in the gold tag's
    // class. An empty guess is wrong, as gold is not empty here.
    f.classCorrect += guess == gold;
    if (tokens[i].classes == 0) {
      ++f.unseen;
      f.unseenCorrect += guess == gold;
    }
    if (guess != gold) ++f.confusions[std::string(gold) + " -> " + std::string(guess)];
  }
}

void scoreNames(const GoldSentence& s, const std::vector<std::string_view>& names,
                const std::vector<std::uint8_t>& labels, Figures& f) {
  std::vector<std::string> predicted;
  for (const auto l : labels) predicted.emplace_back(names[l]);
  const auto want = namesOf(s.names);
  const auto got = namesOf(predicted);
  f.goldNames += want.size();
  f.foundNames += got.size();
  for (const auto& g : got) {
    f.rightNames += std::find(want.begin(), want.end(), g) != want.end();
    // Only a name with the right extent and the wrong type is recorded as a confusion; one with
    // wrong bounds just lowers precision and recall.
    for (const auto& w : want)
      if (w.first == g.first && w.last == g.last && w.type != g.type)
        ++f.confusions["name type " + w.type + " -> " + g.type];
  }
}

// Scores the model on gold-tokenized sentences.
Figures evaluate(const tagger::Model& model, const std::vector<GoldSentence>& dev, std::size_t beam) {
  // Indexed by label number, so the order must stay that of the model's name classes.
  std::vector<std::string_view> names;
  for (std::size_t c = 0; c < model.names.classCount(); ++c) names.push_back(model.names.className(c));
  const tagger::LabelRules rules(names);
  Figures f;
  std::vector<std::uint8_t> classes, labels;
  for (const auto& s : dev) {
    std::vector<tagger::TokenInfo> tokens;
    for (const auto& w : s.words) tokens.push_back(tagger::describe(w));
    tagger::annotate(model, rules, tokens, {}, classes, labels, beam);
    scoreClasses(model, s, tokens, classes, f);
    // Without gold names to compare with, anything found here would count as a false find and
    // lower precision.
    if (!s.names.empty()) scoreNames(s, names, labels, f);
  }
  return f;
}

void printConfusions(const Figures& f) {
  std::vector<std::pair<int, std::string>> worst;
  for (const auto& [k, n] : f.confusions) worst.emplace_back(n, k);
  // Sorting through reverse iterators puts the largest counts first.
  std::sort(worst.rbegin(), worst.rend());
  for (std::size_t k = 0; k < worst.size() && k < 15; ++k)
    std::printf("  %5d %s\n", worst[k].first, worst[k].second.c_str());
}

void printFigures(const Figures& f) {
  // With 10 gold names, 8 found and 6 right, P is 75.00, R 60.00 and F1 66.67; an empty
  // denominator gives 0.
  const double p = f.foundNames ? double(f.rightNames) / double(f.foundNames) : 0;
  const double r = f.goldNames ? double(f.rightNames) / double(f.goldNames) : 0;
  std::printf("dev (treebank tokens): %zu words, lexical classes %.2f%%, UPOS %.2f%%\n", f.words,
              100.0 * double(f.classCorrect) / double(f.words),
              100.0 * double(f.uposCorrect) / double(f.words));
  std::printf("  unseen words: %zu, lexical classes %.2f%%\n", f.unseen,
              100.0 * double(f.unseenCorrect) / double(std::max<std::size_t>(f.unseen, 1)));
  if (std::getenv("TRAIN_TAGGER_CONFUSIONS")) printConfusions(f);
  std::printf("dev names: %zu gold, %zu found, %zu right: P %.2f R %.2f F1 %.2f\n", f.goldNames, f.foundNames,
              f.rightNames, 100 * p, 100 * r, p + r > 0 ? 200 * p * r / (p + r) : 0.0);
}

}  // namespace

bool printDevFigures(std::span<const unsigned char> bytes, const std::string& treebank,
                     const std::string& names) {
  const auto model = tagger::Model::parse(bytes);
  auto dev = readTreebank(treebank);
  if (!model || !dev) return false;
  if (!names.empty()) attachNames(*dev, names);
  printFigures(evaluate(*model, *dev, tagger::kNameBeam));
  if (std::getenv("TRAIN_TAGGER_BEAMS"))
    for (const std::size_t beam : {1, 2, 3, 8}) {
      std::printf("name beam %zu:\n", beam);
      printFigures(evaluate(*model, *dev, beam));
    }
  return true;
}

}  // namespace corvanel::tools
