// Training the two class passes: greedy left-to-right averaged perceptrons over the treebank's
// universal tags; the second pass also reads the first pass's tags of the tokens to the right.
#pragma once

#include <vector>

#include "Rows.h"
#include "TrainOptions.h"
#include "TrainingData.h"

namespace corvanel::tools {

/// The first pass's tags of every sentence, each fold tagged by passes trained on the others,
/// so that what later stages learn from is as good as at run time and no better.
Context firstPassFolds(const std::vector<Prepared>& data, const TrainOptions& options);

/// The same of the second pass, which reads `first` to the right.
Context secondPassFolds(const std::vector<Prepared>& data, const Context& first, const TrainOptions& options);

/// The final passes on all of the data, each the mean of several perceptrons trained in different
/// orders, side by side in one row per feature (the first pass's classes, then the second's).
Rows trainFinalPasses(const std::vector<Prepared>& data, const Context& first, const TrainOptions& options);

}  // namespace corvanel::tools
