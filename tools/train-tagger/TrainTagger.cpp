// train-tagger: learns the tagger's model from the treebank and its name annotations and writes
// the model file that the library compiles in.
//
//     train-tagger --treebank en_ewt-ud-train.conllu --names en_ewt-ud-train.iob2
//                  --output models/tagger.bin [--dev-treebank ... --dev-names ...]
//                  [--wordnet DIR --people FILE|DIR --zones DIR --dictionary FILE --cities FILE
//                   --brands FILE]
//
// The last six are the gazetteer's sources (Gazetteer.h); the model holds what they list.
// Training is deterministic: sentence order comes from a fixed-seed generator of our own, and
// the parallel folds are independent and joined in order.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../common/Corpus.h"
#include "Gazetteer.h"
#include "ModelWriter.h"
#include "Perceptron.h"
#include "text/tagger/Decode.h"
#include "text/tagger/Features.h"
#include "text/tagger/LexicalClasses.h"
#include "text/tagger/Model.h"

namespace {

using corvanel::tagger::Feature;
using corvanel::tagger::TokenInfo;
using corvanel::tools::GoldSentence;
using corvanel::tools::Perceptron;

const std::vector<std::string> kUpos = {"ADJ",   "ADP",   "ADV", "AUX",  "CCONJ", "DET",
                                        "INTJ",  "NOUN",  "NUM", "PART", "PRON",  "PROPN",
                                        "PUNCT", "SCONJ", "SYM", "VERB", "X"};
const std::vector<std::string> kLabels = {"O", "B-PER", "I-PER", "B-LOC", "I-LOC", "B-ORG", "I-ORG"};

struct Options {
  std::string treebank, names, output, devTreebank, devNames;
  corvanel::tools::GazetteerSources gazetteer;
  int classEpochs = 10;
  int nameEpochs = 12;
  int folds = 5;
  int nameBeam = 3;
  int ensemble = 5;       // perceptrons averaged into the name model
  int classEnsemble = 8;  // perceptrons averaged into each class pass
  int foldEnsemble = 3;
  int dictionaryCount = 10;
  double dictionaryShare = 0.99;
  double classPrune = 1.0;
  double namePrune = 1.2;
  std::uint64_t seed = 20261222;
};

// splitmix64: a small generator whose sequence is the same on every platform (the standard
// library's distributions and shuffles are not).
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
};

void shuffle(std::vector<std::size_t>& v, Random& random) {
  for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[random.next() % i]);
}

// A sentence ready for training: token descriptions, gold classes and labels, dictionary classes.
struct Prepared {
  std::vector<TokenInfo> tokens;
  std::vector<std::uint8_t> classes;
  std::vector<std::uint8_t> labels;
  std::vector<std::int8_t> fixed;
  bool named = false;
  std::size_t document = 0;  ///< fold of the sentence's document (see documentFold)
};

// The fold of a sentence's document. The lexicon's name labels of a training word come from the
// documents of other folds: a name recurs through its document, and one seen in a neighbouring
// sentence would teach the recogniser to trust the lexicon far more than it can on new text.
std::size_t documentFold(std::string_view sentenceId, int folds) {
  const auto dash = sentenceId.rfind('-');
  return corvanel::tagger::hashBytes(sentenceId.substr(0, dash)) % static_cast<std::uint64_t>(folds);
}

std::uint8_t indexOf(const std::vector<std::string>& names, std::string_view name, std::uint8_t fallback) {
  const auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? fallback : static_cast<std::uint8_t>(it - names.begin());
}

Prepared prepare(const GoldSentence& s) {
  Prepared p;
  for (std::size_t i = 0; i < s.words.size(); ++i) {
    p.tokens.push_back(corvanel::tagger::describe(s.words[i]));
    p.classes.push_back(indexOf(kUpos, s.upos[i], indexOf(kUpos, "X", 0)));
  }
  p.named = !s.names.empty();
  p.labels.assign(s.words.size(), 0);
  for (std::size_t i = 0; p.named && i < s.names.size(); ++i) p.labels[i] = indexOf(kLabels, s.names[i], 0);
  p.fixed.assign(s.words.size(), -1);
  return p;
}

// Per key: occurrences in each class (0..23) and with each name label (24..31).
using Counts = std::map<std::uint64_t, std::array<int, 32>>;

// The bits of the entries [from, to) of `c` that hold at least `share` of their sum.
std::uint32_t seen(const std::array<int, 32>& c, std::size_t from, std::size_t to, int share) {
  int total = 0;
  for (std::size_t k = from; k < to; ++k) total += c[k];
  std::uint32_t mask = 0;
  for (std::size_t k = from; k < to; ++k)
    if (c[k] > 0 && c[k] * share >= total) mask |= 1u << (k - from);
  return mask;
}

// Frequent words nearly always in one class are fixed to it.
int fixedClass(const std::array<int, 32>& c, const Options& o) {
  int total = 0;
  for (std::size_t k = 0; k < 24; ++k) total += c[k];
  const auto best = std::max_element(c.begin(), c.begin() + 24);
  return total >= o.dictionaryCount && *best >= o.dictionaryShare * total ? static_cast<int>(best - c.begin())
                                                                          : -1;
}

// How often a word lay inside a name: 0 when never seen in annotated text, else 1 + 3 × the
// share's bucket (none, below 20%, below 50%, below 80%, more) + the count's (below 3, 10, more).
std::uint32_t nameShare(const std::array<int, 32>& c) {
  int total = 0;
  for (std::size_t k = 24; k < 32; ++k) total += c[k];
  if (total == 0) return 0;
  const double share = double(total - c[24]) / total;
  const std::uint32_t bucket = share == 0 ? 0 : share < 0.2 ? 1 : share < 0.5 ? 2 : share < 0.8 ? 3 : 4;
  return 1 + 3 * bucket + (total < 3 ? 0 : total < 10 ? 1 : 2);
}

corvanel::tagger::LexiconEntry entryOf(const std::array<int, 32>& c, const Options& o) {
  // A class counts from 2% of the word's occurrences, a name label from 5%.
  return {seen(c, 0, 24, 50), seen(c, 24, 32, 20), fixedClass(c, o), nameShare(c)};
}

void count(Counts& into, std::uint64_t key, const Prepared& p, std::size_t i) {
  auto& c = into[key];
  ++c[p.classes[i]];
  if (p.named) ++c[24 + p.labels[i]];
}

// Builds the lexicon of the whole training data, and gives every training token what the other
// folds saw of its word, as an unseen sentence gets it at run time.
std::vector<std::pair<std::uint64_t, corvanel::tagger::LexiconEntry>> buildLexicon(
    std::vector<Prepared>& data, const Options& o, std::size_t& fixedWords) {
  using corvanel::tagger::Lexicon;
  Counts all;
  std::vector<Counts> perFold(static_cast<std::size_t>(o.folds)), perDocument(perFold.size());
  for (std::size_t k = 0; k < data.size(); ++k)
    for (std::size_t i = 0; i < data[k].tokens.size(); ++i) {
      const auto& t = data[k].tokens[i];
      for (const auto key : {t.exact, Lexicon::lowerKey(t.lower)}) {
        count(all, key, data[k], i);
        count(perFold[k % o.folds], key, data[k], i);
        count(perDocument[data[k].document], key, data[k], i);
      }
    }
  std::vector<std::pair<std::uint64_t, corvanel::tagger::LexiconEntry>> entries;
  fixedWords = 0;
  for (const auto& [key, c] : all) {
    const auto e = entryOf(c, o);
    fixedWords += e.fixed >= 0;
    entries.emplace_back(key, e);
  }
  auto without = [&](std::uint64_t key, const Counts& fold) {
    auto c = all[key];
    const auto it = fold.find(key);
    for (std::size_t n = 0; it != fold.end() && n < c.size(); ++n) c[n] -= it->second[n];
    return entryOf(c, o);
  };
  for (std::size_t k = 0; k < data.size(); ++k)
    for (std::size_t i = 0; i < data[k].tokens.size(); ++i) {
      auto& t = data[k].tokens[i];
      const auto exact = without(t.exact, perFold[k % o.folds]);
      const auto lowered = without(Lexicon::lowerKey(t.lower), perFold[k % o.folds]);
      t.classes = exact.classes;
      t.lowerClasses = lowered.classes;
      const auto exactNamed = without(t.exact, perDocument[data[k].document]);
      const auto lowerNamed = without(Lexicon::lowerKey(t.lower), perDocument[data[k].document]);
      t.names = exactNamed.names;
      t.nameShare = exactNamed.nameShare;
      t.lowerNames = lowerNamed.names;
      t.lowerNameShare = lowerNamed.nameShare;
      if (t.classes == 0)
        for (std::size_t n = 0; n < 4; ++n)
          if (t.stem[n] != 0)
            t.stemClasses[n] = without(Lexicon::lowerKey(t.stem[n]), perFold[k % o.folds]).classes;
      data[k].fixed[i] = static_cast<std::int8_t>(entryOf(all[t.exact], o).fixed);
    }
  return entries;
}

// Second-pass right context of each sentence (empty for the first pass).
using Context = std::vector<std::vector<std::uint8_t>>;

Perceptron trainClasses(const std::vector<Prepared>& data, const std::vector<std::size_t>& subset,
                        const Context* right, int epochs, std::uint64_t seed) {
  Perceptron model(kUpos.size());
  Random random{seed};
  std::vector<std::size_t> order = subset;
  std::vector<Feature> features;
  std::vector<float> scores(kUpos.size());
  std::vector<std::uint8_t> left;
  for (int epoch = 0; epoch < epochs; ++epoch) {
    shuffle(order, random);
    for (const auto k : order) {
      const Prepared& p = data[k];
      left.assign(p.tokens.size(), 0);
      const std::span<const std::uint8_t> r =
          right ? std::span<const std::uint8_t>((*right)[k]) : std::span<const std::uint8_t>();
      for (std::size_t i = 0; i < p.tokens.size(); ++i) {
        if (p.fixed[i] >= 0) {
          left[i] = static_cast<std::uint8_t>(p.fixed[i]);
          continue;
        }
        features.clear();
        corvanel::tagger::classFeatures(p.tokens, i, std::span(left).first(i), r, true, features);
        std::fill(scores.begin(), scores.end(), 0.0f);
        model.score(features, scores);
        const auto guess = corvanel::tagger::argmax<float>(scores);
        model.update(features, p.classes[i], guess);
        model.tick();
        left[i] = static_cast<std::uint8_t>(guess);
      }
    }
  }
  model.average();
  return model;
}

using Rows = std::vector<std::pair<Feature, std::vector<float>>>;

// The mean of several models' rows (a feature missing from one counts as zeros there); the
// inputs and the result are sorted by feature.
Rows averageRows(const std::vector<Rows>& models) {
  std::map<Feature, std::vector<float>> sums;
  for (const auto& rows : models)
    for (const auto& [f, w] : rows) {
      auto& sum = sums[f];
      sum.resize(w.size(), 0.0f);
      for (std::size_t c = 0; c < w.size(); ++c) sum[c] += w[c];
    }
  Rows out;
  for (auto& [f, w] : sums) {
    for (auto& x : w) x /= static_cast<float>(models.size());
    out.emplace_back(f, std::move(w));
  }
  return out;
}

// A model made of fixed rows, such as an average of several perceptrons.
class RowModel {
 public:
  RowModel(const Rows& rows, std::size_t classes) : classes_(classes) {
    for (const auto& [f, w] : rows) rows_.emplace(f, w);
  }
  std::size_t classCount() const { return classes_; }
  void score(std::span<const Feature> features, std::span<float> scores) const {
    for (const auto f : features)
      if (const auto it = rows_.find(f); it != rows_.end())
        for (std::size_t c = 0; c < classes_; ++c) scores[c] += it->second[c];
  }

 private:
  std::size_t classes_;
  absl::flat_hash_map<Feature, std::vector<float>> rows_;
};

// The average of `members` class models trained on `subset` in different orders.
RowModel trainAveraged(const std::vector<Prepared>& data, const std::vector<std::size_t>& subset,
                       const Context* right, int epochs, std::uint64_t seed, std::size_t members) {
  std::vector<Rows> rows(members);
  for (std::size_t m = 0; m < members; ++m)
    rows[m] = trainClasses(data, subset, right, epochs, seed + 10 * m).rows();
  return RowModel(averageRows(rows), kUpos.size());
}

template <typename Model>
std::vector<std::uint8_t> predictClasses(const Prepared& p, const Model& model,
                                         std::span<const std::uint8_t> right) {
  std::vector<std::uint8_t> out;
  corvanel::tagger::decodeClasses<float>(
      p.tokens, model, [&](std::size_t i) { return int{p.fixed[i]}; }, right, out);
  return out;
}

std::vector<std::string_view> labelViews() { return {kLabels.begin(), kLabels.end()}; }

Perceptron trainNames(const std::vector<Prepared>& data, const Context& classes, int epochs, std::size_t beam,
                      std::uint64_t seed) {
  Perceptron model(kLabels.size());
  const auto views = labelViews();
  const corvanel::tagger::LabelRules rules(views);
  Random random{seed};
  std::vector<std::size_t> order;
  for (std::size_t k = 0; k < data.size(); ++k)
    if (data[k].named) order.push_back(k);
  std::vector<Feature> goldFeatures, guessFeatures;
  std::vector<std::uint8_t> guess;
  // The features of token i after the labels `labels` chose for i-1 and i-2.
  auto featuresAt = [&](const Prepared& p, std::size_t k, std::size_t i,
                        const std::vector<std::uint8_t>& labels, std::vector<Feature>& out) {
    out.clear();
    corvanel::tagger::nameContextFeatures(p.tokens, i, classes[k], true, out);
    corvanel::tagger::nameHistoryFeatures(p.tokens, i, classes[k], i >= 1 ? labels[i - 1] : -1,
                                          i >= 2 ? labels[i - 2] : -1, out);
  };
  for (int epoch = 0; epoch < epochs; ++epoch) {
    shuffle(order, random);
    for (const auto k : order) {
      const Prepared& p = data[k];
      // Beam search with early update: learn from the prefix up to where the gold labels fell
      // out of the beam, or from the whole sentence when the best hypothesis is wrong.
      const std::size_t stop =
          corvanel::tagger::decodeNames<float>(p.tokens, classes[k], model, rules, beam, guess, p.labels);
      const std::size_t end = stop == p.tokens.size() ? stop : stop + 1;
      for (std::size_t i = 0; i < end; ++i) {
        const bool sameHistory =
            (i < 1 || guess[i - 1] == p.labels[i - 1]) && (i < 2 || guess[i - 2] == p.labels[i - 2]);
        if (sameHistory && guess[i] == p.labels[i]) continue;
        featuresAt(p, k, i, p.labels, goldFeatures);
        featuresAt(p, k, i, guess, guessFeatures);
        model.adjust(goldFeatures, p.labels[i], 1.0f);
        model.adjust(guessFeatures, guess[i], -1.0f);
      }
      model.tick();
    }
  }
  model.average();
  return model;
}

// Rows of two models over the same classes side by side (zeros where one lacks the feature);
// both inputs and the result are sorted by feature.
std::vector<std::pair<Feature, std::vector<float>>> joinRows(
    const std::vector<std::pair<Feature, std::vector<float>>>& a,
    const std::vector<std::pair<Feature, std::vector<float>>>& b) {
  const std::size_t width = kUpos.size();
  std::vector<std::pair<Feature, std::vector<float>>> out;
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    const bool takeA = j == b.size() || (i < a.size() && a[i].first <= b[j].first);
    const bool takeB = i == a.size() || (j < b.size() && b[j].first <= a[i].first);
    std::vector<float> row(2 * width, 0.0f);
    const Feature f = takeA ? a[i].first : b[j].first;
    if (takeA) std::copy(a[i].second.begin(), a[i].second.end(), row.begin()), ++i;
    if (takeB)
      std::copy(b[j].second.begin(), b[j].second.end(), row.begin() + static_cast<std::ptrdiff_t>(width)),
          ++j;
    out.emplace_back(f, std::move(row));
  }
  return out;
}

// Runs `work(fold)` for every fold on its own thread and waits for all.
template <typename Work>
void forEachFold(int folds, Work&& work) {
  std::vector<std::thread> threads;
  for (int f = 0; f < folds; ++f) threads.emplace_back([&work, f] { work(f); });
  for (auto& t : threads) t.join();
}

struct Figures {
  std::size_t words = 0, classCorrect = 0, uposCorrect = 0;
  std::size_t goldNames = 0, foundNames = 0, rightNames = 0;
  std::map<std::string, int> confusions;
  std::size_t unseen = 0, unseenCorrect = 0;
};

// Scores the compiled model on gold-tokenized sentences.
Figures evaluate(const corvanel::tagger::Model& model, const std::vector<GoldSentence>& dev,
                 std::size_t beam) {
  std::vector<std::string_view> names;
  for (std::size_t c = 0; c < model.names.classCount(); ++c) names.push_back(model.names.className(c));
  const corvanel::tagger::LabelRules rules(names);
  Figures f;
  std::vector<std::uint8_t> classes, labels;
  for (const auto& s : dev) {
    std::vector<TokenInfo> tokens;
    for (const auto& w : s.words) tokens.push_back(corvanel::tagger::describe(w));
    corvanel::tagger::annotate(model, rules, tokens, classes, labels, beam);
    for (std::size_t i = 0; i < s.words.size(); ++i) {
      const auto gold = corvanel::tagger::lexicalClassOf(s.upos[i]);
      if (gold.empty()) continue;
      const auto upos = model.className(classes[i]);
      ++f.words;
      f.uposCorrect += upos == s.upos[i];
      f.classCorrect += corvanel::tagger::lexicalClassOf(upos) == gold;
      if (tokens[i].classes == 0) {
        ++f.unseen;
        f.unseenCorrect += corvanel::tagger::lexicalClassOf(upos) == gold;
      }
      if (corvanel::tagger::lexicalClassOf(upos) != gold)
        ++f.confusions[std::string(gold) + " -> " + std::string(corvanel::tagger::lexicalClassOf(upos))];
    }
    if (s.names.empty()) continue;
    std::vector<std::string> predicted;
    for (const auto l : labels) predicted.emplace_back(names[l]);
    const auto want = corvanel::tools::namesOf(s.names);
    const auto got = corvanel::tools::namesOf(predicted);
    f.goldNames += want.size();
    f.foundNames += got.size();
    for (const auto& g : got) {
      f.rightNames += std::find(want.begin(), want.end(), g) != want.end();
      for (const auto& w : want)
        if (w.first == g.first && w.last == g.last && w.type != g.type)
          ++f.confusions["name type " + w.type + " -> " + g.type];
    }
  }
  return f;
}

void printFigures(const Figures& f) {
  const double p = f.foundNames ? double(f.rightNames) / double(f.foundNames) : 0;
  const double r = f.goldNames ? double(f.rightNames) / double(f.goldNames) : 0;
  std::printf("dev (treebank tokens): %zu words, lexical classes %.2f%%, UPOS %.2f%%\n", f.words,
              100.0 * double(f.classCorrect) / double(f.words),
              100.0 * double(f.uposCorrect) / double(f.words));
  std::printf("  unseen words: %zu, lexical classes %.2f%%\n", f.unseen,
              100.0 * double(f.unseenCorrect) / double(std::max<std::size_t>(f.unseen, 1)));
  if (std::getenv("TRAIN_TAGGER_CONFUSIONS")) {
    std::vector<std::pair<int, std::string>> worst;
    for (const auto& [k, n] : f.confusions) worst.emplace_back(n, k);
    std::sort(worst.rbegin(), worst.rend());
    for (std::size_t k = 0; k < worst.size() && k < 15; ++k)
      std::printf("  %5d %s\n", worst[k].first, worst[k].second.c_str());
  }
  std::printf("dev names: %zu gold, %zu found, %zu right: P %.2f R %.2f F1 %.2f\n", f.goldNames, f.foundNames,
              f.rightNames, 100 * p, 100 * r, p + r > 0 ? 200 * p * r / (p + r) : 0.0);
}

bool parseOptions(int argc, char** argv, Options& o) {
  for (int k = 1; k < argc; ++k) {
    const std::string_view a = argv[k];
    auto value = [&](std::string& into) {
      if (k + 1 >= argc) return false;
      into = argv[++k];
      return true;
    };
    auto number = [&](int& into) {
      std::string v;
      if (!value(v)) return false;
      into = std::atoi(v.c_str());
      return true;
    };
    auto real = [&](double& into) {
      std::string v;
      if (!value(v)) return false;
      into = std::atof(v.c_str());
      return true;
    };
    bool ok = true;
    if (a == "--treebank")
      ok = value(o.treebank);
    else if (a == "--names")
      ok = value(o.names);
    else if (a == "--output")
      ok = value(o.output);
    else if (a == "--dev-treebank")
      ok = value(o.devTreebank);
    else if (a == "--dev-names")
      ok = value(o.devNames);
    else if (a == "--wordnet")
      ok = value(o.gazetteer.wordnet);
    else if (a == "--people")
      ok = value(o.gazetteer.people);
    else if (a == "--zones")
      ok = value(o.gazetteer.zones);
    else if (a == "--dictionary")
      ok = value(o.gazetteer.dictionary);
    else if (a == "--cities")
      ok = value(o.gazetteer.cities);
    else if (a == "--brands")
      ok = value(o.gazetteer.brands);
    else if (a == "--class-epochs")
      ok = number(o.classEpochs);
    else if (a == "--name-epochs")
      ok = number(o.nameEpochs);
    else if (a == "--class-prune")
      ok = real(o.classPrune);
    else if (a == "--ensemble")
      ok = number(o.ensemble);
    else if (a == "--class-ensemble")
      ok = number(o.classEnsemble);
    else if (a == "--folds")
      ok = number(o.folds) && o.folds >= 2;
    else if (a == "--seed") {
      std::string v;
      ok = value(v);
      o.seed = std::strtoull(v.c_str(), nullptr, 10);
    } else if (a == "--fold-ensemble")
      ok = number(o.foldEnsemble);
    else if (a == "--name-beam")
      ok = number(o.nameBeam);
    else if (a == "--fixed-count")
      ok = number(o.dictionaryCount);
    else if (a == "--fixed-share")
      ok = real(o.dictionaryShare);
    else if (a == "--name-prune")
      ok = real(o.namePrune);
    else
      ok = false;
    if (!ok) return false;
  }
  return !o.treebank.empty() && !o.names.empty() && !o.output.empty();
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parseOptions(argc, argv, o)) {
    std::fprintf(
        stderr,
        "usage: train-tagger --treebank TRAIN.conllu --names TRAIN.iob2 --output MODEL.bin\n"
        "                    [--dev-treebank DEV.conllu --dev-names DEV.iob2]\n"
        "                    [--class-epochs N] [--name-epochs N] [--class-prune W] [--name-prune W]\n"
        "                    [--ensemble N] [--class-ensemble N] [--fold-ensemble N] [--name-beam N]\n"
        "                    [--folds N] [--seed N]\n"
        "                    [--wordnet DIR] [--people FILE|DIR] [--zones DIR] [--dictionary FILE]\n"
        "                    [--cities FILE] [--brands FILE]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  auto train = corvanel::tools::readTreebank(o.treebank);
  if (!train) {
    std::fprintf(stderr, "train-tagger: cannot read %s\n", o.treebank.c_str());
    return 1;
  }
  const auto match = corvanel::tools::attachNames(*train, o.names);
  if (!match) {
    std::fprintf(stderr, "train-tagger: cannot read %s\n", o.names.c_str());
    return 1;
  }
  std::printf("train: %zu sentences; names matched %zu, differing (skipped) %zu, missing %zu\n",
              train->size(), match->matched, match->differing, match->missing);

  corvanel::tools::GazetteerEntries listed;
  corvanel::tools::GazetteerCounts listedCounts;
  if (!corvanel::tools::readGazetteer(o.gazetteer, listed, listedCounts)) {
    std::fprintf(stderr, "train-tagger: cannot read a gazetteer source\n");
    return 1;
  }
  std::printf(
      "gazetteer: %zu keys; names from WordNet %zu, given %zu, family %zu, zones %zu, proper words %zu; "
      "dictionary classes of %zu words; cities %zu; brands %zu\n",
      listed.entries().size(), listedCounts.wordnet, listedCounts.given, listedCounts.family,
      listedCounts.zones, listedCounts.proper, listedCounts.dictionaryWords, listedCounts.cities,
      listedCounts.brands);

  // The names of the training data join the lists; a training sentence sees only those of the
  // documents in other folds, as new text sees none of its own.
  std::vector<corvanel::tools::GazetteerEntries> listedOutside(static_cast<std::size_t>(o.folds), listed);
  std::vector<Prepared> data;
  for (const auto& s : *train) {
    data.push_back(prepare(s));
    data.back().document = documentFold(s.id, o.folds);
    if (s.names.empty()) continue;
    for (const auto& n : corvanel::tools::namesOf(s.names)) {
      const std::uint32_t bits = n.type == "PER"   ? corvanel::tagger::kTrainedPerson
                                 : n.type == "LOC" ? corvanel::tagger::kTrainedPlace
                                                   : corvanel::tagger::kTrainedOrganization;
      const std::vector<std::string_view> words(s.words.begin() + static_cast<std::ptrdiff_t>(n.first),
                                                s.words.begin() + static_cast<std::ptrdiff_t>(n.last + 1));
      listed.addTokens(words, bits);
      for (std::size_t f = 0; f < listedOutside.size(); ++f)
        if (f != data.back().document) listedOutside[f].addTokens(words, bits);
    }
  }
  for (auto& p : data) {
    corvanel::tagger::markListed(listedOutside[p.document], p.tokens);
    corvanel::tagger::describeSentence(p.tokens);
  }
  std::size_t fixedWords = 0;
  const auto lexicon = buildLexicon(data, o, fixedWords);
  std::printf("lexicon: %zu keys (spellings and lowered forms), %zu fixed to one class\n", lexicon.size(),
              fixedWords);

  // Folds by sentence number; each fold's predictions come from models that never saw it, so
  // the later stages learn from context as good as, and no better than, at run time.
  std::vector<std::vector<std::size_t>> outside(static_cast<std::size_t>(o.folds));
  std::vector<std::vector<std::size_t>> inside(static_cast<std::size_t>(o.folds));
  std::vector<std::size_t> all;
  for (std::size_t k = 0; k < data.size(); ++k) {
    all.push_back(k);
    for (int f = 0; f < o.folds; ++f) (static_cast<int>(k % o.folds) == f ? inside : outside)[f].push_back(k);
  }
  // The models are each the average of several perceptrons trained in different orders, which
  // evens out what one order happens to favour. The final class passes take eight: over six
  // seeds, three gave dev figures 0.15 point apart, eight 0.05 apart and 0.04 higher on average.
  // The folds' passes take three, so that the classes the second pass and the names learn from
  // are about as good as the final passes' (over three seeds, names F1 0.4 higher).
  const auto members = static_cast<std::size_t>(std::max(1, o.ensemble));
  const auto classMembers = static_cast<std::size_t>(std::max(1, o.classEnsemble));
  const auto foldMembers = static_cast<std::size_t>(std::max(1, o.foldEnsemble));
  Context first(data.size()), second(data.size());
  forEachFold(o.folds, [&](int f) {
    const RowModel model = trainAveraged(data, outside[f], nullptr, o.classEpochs, o.seed + f, foldMembers);
    for (const auto k : inside[f]) first[k] = predictClasses(data[k], model, {});
  });
  std::printf("first pass folds done (%.1f s)\n", seconds(start));
  forEachFold(o.folds, [&](int f) {
    const RowModel model =
        trainAveraged(data, outside[f], &first, o.classEpochs, o.seed + 100 + f, foldMembers);
    for (const auto k : inside[f]) second[k] = predictClasses(data[k], model, first[k]);
  });
  std::printf("second pass folds done (%.1f s)\n", seconds(start));

  std::vector<Rows> firstRows(classMembers), secondRows(classMembers), nameRows(members);
  {
    std::vector<std::thread> threads;
    for (std::size_t m = 0; m < classMembers; ++m) {
      threads.emplace_back([&, m] {
        firstRows[m] = trainClasses(data, all, nullptr, o.classEpochs, o.seed + 1000 + 10 * m).rows();
      });
      threads.emplace_back([&, m] {
        secondRows[m] = trainClasses(data, all, &first, o.classEpochs, o.seed + 1001 + 10 * m).rows();
      });
    }
    for (std::size_t m = 0; m < members; ++m)
      threads.emplace_back([&, m] {
        nameRows[m] = trainNames(data, second, o.nameEpochs, o.nameBeam, o.seed + 1002 + 10 * m).rows();
      });
    for (auto& t : threads) t.join();
  }
  std::printf("final models done (%.1f s)\n", seconds(start));

  corvanel::tools::ModelWriter writer;
  writer.lexicon(lexicon);
  std::vector<std::string> bothPasses = kUpos;
  bothPasses.insert(bothPasses.end(), kUpos.begin(), kUpos.end());
  for (const auto& [title, stats] :
       {std::pair{"class passes",
                  writer.linear(bothPasses, joinRows(averageRows(firstRows), averageRows(secondRows)),
                                o.classPrune)},
        std::pair{"names", writer.linear(kLabels, averageRows(nameRows), o.namePrune)}})
    std::printf("%s: %zu rows kept, %zu dropped, %zu bytes, step %.3g\n", title, stats.rows, stats.dropped,
                stats.bytes, stats.step);
  if (!listed.empty()) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> entries(listed.entries().begin(),
                                                                 listed.entries().end());
    std::sort(entries.begin(), entries.end());
    std::printf("gazetteer: %zu keys with the training names, %zu bytes\n", entries.size(),
                writer.gazetteer(entries));
  }
  {
    std::map<std::uint64_t, std::string> words;
    for (const auto& s : *train)
      for (const auto& w : s.words) words.emplace(corvanel::tagger::hashBytes(w), w);
    std::printf("word rows: %zu\n", writer.wordRows(words));
  }
  const auto& bytes = writer.bytes();
  {
    std::ofstream out(o.output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "train-tagger: cannot write %s\n", o.output.c_str());
      return 1;
    }
  }
  std::printf("wrote %s: %zu bytes (%.1f s)\n", o.output.c_str(), bytes.size(), seconds(start));

  if (o.devTreebank.empty()) return 0;
  const auto model = corvanel::tagger::Model::parse(bytes);
  auto dev = corvanel::tools::readTreebank(o.devTreebank);
  if (!model || !dev) {
    std::fprintf(stderr, "train-tagger: cannot check the model on %s\n", o.devTreebank.c_str());
    return 1;
  }
  if (!o.devNames.empty()) corvanel::tools::attachNames(*dev, o.devNames);
  printFigures(evaluate(*model, *dev, corvanel::tagger::kNameBeam));
  if (std::getenv("TRAIN_TAGGER_BEAMS"))
    for (const std::size_t beam : {1, 2, 3, 8}) {
      std::printf("name beam %zu:\n", beam);
      printFigures(evaluate(*model, *dev, beam));
    }
  return 0;
}
