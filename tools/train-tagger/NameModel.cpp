/*
 * Learns weights for name labels by decoding each annotated sentence and correcting the model
 * where its guess leaves the gold labels. trainNameModel gives each ensemble member a thread that
 * runs trainNames with its own perceptron and random state, sharing only the constant data and
 * classes. Each thread fills its own slot of the result, and the slots are averaged once all
 * threads have ended.
 */
#include "NameModel.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "Parallel.h"
#include "Perceptron.h"
#include "Random.h"
#include "text/tagger/Decode.h"
#include "text/tagger/LabelRules.h"

namespace corvanel::tools {
namespace {

using tagger::Feature;

// The features of token i after the labels `labels` chose for i-1 and i-2.
void featuresAt(const Prepared& p, const std::vector<std::uint8_t>& classes, std::size_t i,
                const std::vector<std::uint8_t>& labels, std::vector<Feature>& out) {
  out.clear();
  tagger::nameContextFeatures(p.tokens, i, classes, {}, out);
  // A label of -1 stands for no label there: token 0 passes -1 twice, token 1 only for i-2.
  tagger::nameHistoryFeatures(p.tokens, i, classes, i >= 1 ? labels[i - 1] : -1, i >= 2 ? labels[i - 2] : -1,
                              out);
}

std::vector<std::size_t> annotatedSentences(const std::vector<Prepared>& data) {
  std::vector<std::size_t> order;
  for (std::size_t k = 0; k < data.size(); ++k)
    if (data[k].named) order.push_back(k);
  return order;
}

Perceptron trainNames(const std::vector<Prepared>& data, const Context& classes, int epochs, std::size_t beam,
                      std::uint64_t seed) {
  Perceptron model(kLabels.size());
  const std::vector<std::string_view> views(kLabels.begin(), kLabels.end());
  const tagger::LabelRules rules(views);
  Random random{seed};
  std::vector<std::size_t> order = annotatedSentences(data);
  std::vector<Feature> goldFeatures, guessFeatures;
  std::vector<std::uint8_t> guess;
  for (int epoch = 0; epoch < epochs; ++epoch) {
    shuffle(order, random);
    for (const auto k : order) {
      const Prepared& p = data[k];
      // Beam search with early update: learn from the prefix up to where the gold labels fell
      // out of the beam, or from the whole sentence when the best hypothesis is wrong.
      const std::size_t stop =
          tagger::decodeNames<float>(p.tokens, classes[k], model, rules, beam, guess, p.labels);
      // An early stop takes in the token at `stop` itself: stopping at 4 in a sentence of 9
      // compares tokens 0 to 4, while a stop of 9 compares all nine and reads no further.
      const std::size_t end = stop == p.tokens.size() ? stop : stop + 1;
      for (std::size_t i = 0; i < end; ++i) {
        // History features read the two labels before i, so a right label after a wrong one still
        // needs correcting: an error at token 3 alone updates 3, 4 and 5. Where all three labels
        // agree, the two adjustments below would cancel.
        const bool sameHistory =
            (i < 1 || guess[i - 1] == p.labels[i - 1]) && (i < 2 || guess[i - 2] == p.labels[i - 2]);
        if (sameHistory && guess[i] == p.labels[i]) continue;
        featuresAt(p, classes[k], i, p.labels, goldFeatures);
        featuresAt(p, classes[k], i, guess, guessFeatures);
        model.adjust(goldFeatures, p.labels[i], 1.0f);
        model.adjust(guessFeatures, guess[i], -1.0f);
      }
      // One tick a sentence, so all its adjustments carry the same example count into the average.
      model.tick();
    }
  }
  model.average();
  return model;
}

}  // namespace

Rows trainNameModel(const std::vector<Prepared>& data, const Context& classes, const TrainOptions& o) {
  const auto members = static_cast<std::size_t>(std::max(1, o.ensemble));
  const auto beam = static_cast<std::size_t>(o.nameBeam);
  std::vector<Rows> rows(members);
  forEachIndex(members, [&](std::size_t m) {
    // Seeds lie 10 apart, so an option seed of 1 gives the members 1003, 1013, 1023 and so on.
    rows[m] = trainNames(data, classes, o.nameEpochs, beam, o.seed + 1002 + 10 * m).rows();
  });
  return averageRows(rows);
}

}  // namespace corvanel::tools
