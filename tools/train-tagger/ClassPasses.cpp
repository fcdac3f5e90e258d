#include "ClassPasses.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <span>

#include "Parallel.h"
#include "Perceptron.h"
#include "Random.h"
#include "text/tagger/Decode.h"

namespace corvanel::tools {
namespace {

using tagger::Feature;

// Sentence numbers by fold: the fold's own and all the others'.
struct Fold {
  std::vector<std::size_t> inside, outside;
};

std::vector<Fold> foldsOf(std::size_t sentences, int folds) {
  std::vector<Fold> out(static_cast<std::size_t>(folds));
  for (std::size_t k = 0; k < sentences; ++k)
    for (std::size_t f = 0; f < out.size(); ++f)
      (k % out.size() == f ? out[f].inside : out[f].outside).push_back(k);
  return out;
}

std::vector<std::size_t> everySentence(std::size_t sentences) {
  std::vector<std::size_t> all(sentences);
  std::iota(all.begin(), all.end(), std::size_t{0});
  return all;
}

// One perceptron over `subset`; `right` is the first pass's tags for the second pass, nullptr for
// the first.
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
        tagger::classFeatures(p.tokens, i, std::span(left).first(i), r, {}, features);
        std::fill(scores.begin(), scores.end(), 0.0f);
        model.score(features, scores);
        const auto guess = tagger::argmax<float>(scores);
        model.update(features, p.classes[i], guess);
        model.tick();
        left[i] = static_cast<std::uint8_t>(guess);
      }
    }
  }
  model.average();
  return model;
}

// The average of `members` perceptrons trained on `subset` in different orders.
RowModel trainAveraged(const std::vector<Prepared>& data, const std::vector<std::size_t>& subset,
                       const Context* right, int epochs, std::uint64_t seed, std::size_t members) {
  std::vector<Rows> rows(members);
  for (std::size_t m = 0; m < members; ++m)
    rows[m] = trainClasses(data, subset, right, epochs, seed + 10 * m).rows();
  return RowModel(averageRows(rows), kUpos.size());
}

std::vector<std::uint8_t> predictClasses(const Prepared& p, const RowModel& model,
                                         std::span<const std::uint8_t> right) {
  std::vector<std::uint8_t> out;
  tagger::decodeClasses<float>(
      p.tokens, model, [&](std::size_t i) { return int{p.fixed[i]}; }, right, out);
  return out;
}

// Tags every fold with a pass trained on the others; seeds seed + f.
Context tagFolds(const std::vector<Prepared>& data, const Context* right, std::uint64_t seed,
                 const TrainOptions& o) {
  // Three perceptrons a fold, so that these tags are about as good as the final passes' (over
  // three seeds, names F1 0.4 higher than with one).
  const auto members = static_cast<std::size_t>(std::max(1, o.foldEnsemble));
  const auto folds = foldsOf(data.size(), o.folds);
  Context tags(data.size());
  forEachIndex(folds.size(), [&](std::size_t f) {
    const RowModel model = trainAveraged(data, folds[f].outside, right, o.classEpochs, seed + f, members);
    for (const auto k : folds[f].inside)
      tags[k] = predictClasses(
          data[k], model,
          right ? std::span<const std::uint8_t>((*right)[k]) : std::span<const std::uint8_t>());
  });
  return tags;
}

}  // namespace

Context firstPassFolds(const std::vector<Prepared>& data, const TrainOptions& o) {
  return tagFolds(data, nullptr, o.seed, o);
}

Context secondPassFolds(const std::vector<Prepared>& data, const Context& first, const TrainOptions& o) {
  return tagFolds(data, &first, o.seed + 100, o);
}

Rows trainFinalPasses(const std::vector<Prepared>& data, const Context& first, const TrainOptions& o) {
  // Eight perceptrons a pass: over six seeds, three gave dev figures 0.15 point apart, eight 0.05
  // apart and 0.04 higher on average.
  const auto members = static_cast<std::size_t>(std::max(1, o.classEnsemble));
  const auto all = everySentence(data.size());
  std::vector<Rows> firstRows(members), secondRows(members);
  forEachIndex(2 * members, [&](std::size_t job) {
    const std::size_t m = job / 2;
    if (job % 2 == 0)
      firstRows[m] = trainClasses(data, all, nullptr, o.classEpochs, o.seed + 1000 + 10 * m).rows();
    else
      secondRows[m] = trainClasses(data, all, &first, o.classEpochs, o.seed + 1001 + 10 * m).rows();
  });
  return joinRows(averageRows(firstRows), averageRows(secondRows), kUpos.size());
}

}  // namespace corvanel::tools
