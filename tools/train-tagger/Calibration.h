// How the trainer calibrates the tagger's confidences: a model trained without some documents
// of the training data tags them, and what share of its decisions are right at each margin
// becomes the map from margin to confidence (tagger::Calibration) of the final model.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "../common/CalibrationError.h"
#include "../common/Corpus.h"
#include "text/tagger/TaggerModel.h"
#include "text/tagger/TextNames.h"

namespace corvanel::tools {

/// Decisions of a model on sentences it was not trained on: each with its margin and whether
/// it was right. Margins are in weights, not in the integer steps of one model's file, which
/// differ from model to model: the final model turns them into its own steps.
struct CalibrationSamples {
  std::vector<std::pair<double, bool>> classes;  ///< words outside names, not fixed
  /// Names found, by their least margin, for each type in the order of the "B-" labels.
  std::vector<std::vector<std::pair<double, bool>>> names;
  std::size_t fixed = 0, fixedRight = 0;  ///< words fixed to their class
  std::size_t goldNames = 0;              ///< names annotated in the sentences tagged
};

/// The names found when the sentences of each document are tagged as one text, as tag() does,
/// for each tagger::NameSource in its order: by their least margin, or for a carried name by
/// the least margin of the earlier mention it was carried from.
using TextNameSamples = std::array<std::vector<std::pair<double, bool>>, 3>;

/// The weight that one integer step of a model's class passes and of its names stands for.
struct WeightSteps {
  double classes = 1, names = 1;
};

/// Tags `sentences` (on their own tokens) with `model` and adds its decisions to `samples`: the
/// class of every word whose gold tag is not punctuation and that lies in no name found, and
/// every name found in a sentence with name annotations (right when its extent and type are).
void collectSamples(const tagger::Model& model, WeightSteps steps, const std::vector<GoldSentence>& sentences,
                    CalibrationSamples& samples);

/// Tags the documents of `sentences` (consecutive sentences whose ids differ only in the number
/// after the last '-'), each as one text, carrying names from sentence to sentence as
/// tagger::TextNames does in tag(), and adds the names found in sentences with name annotations to
/// `samples`. `foundKnots` (margins in weights) give the confidences of the names remembered, which
/// decide whether a name is remembered at all.
void collectTextSamples(const tagger::Model& model, WeightSteps steps,
                        const std::vector<GoldSentence>& sentences,
                        const std::vector<std::pair<double, float>>& foundKnots, TextNameSamples& samples);

/// The confidence at `margin` of knots in weights: interpolated linearly between two knots, that
/// of the first below them and of the last above.
float confidenceAt(const std::vector<std::pair<double, float>>& knots, double margin);

/// Knots from margin to the share of right decisions: the samples sorted by margin, cut into
/// runs of at least `perKnot` (equal margins never apart), made monotone by pooling adjacent
/// runs that descend, each pooled run a knot at its median margin.
std::vector<std::pair<double, float>> fitKnots(std::vector<std::pair<double, bool>> samples,
                                               std::size_t perKnot);

/// Knots from margin to the probability of a right decision by a logistic curve fitted to the
/// samples (by maximum likelihood), one knot at each of `knots` quantiles of their margins: a
/// smooth map, for decisions too few for fitKnots() to follow without noise.
std::vector<std::pair<double, float>> fitLogisticKnots(const std::vector<std::pair<double, bool>>& samples,
                                                       std::size_t knots);

/// Knots in weights turned into the integer steps of a model whose step is `step`; two that
/// fall on one step become the first.
std::vector<std::pair<std::int32_t, float>> inSteps(const std::vector<std::pair<double, float>>& knots,
                                                    double step);

}  // namespace corvanel::tools
