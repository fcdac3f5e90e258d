// Training the name recogniser: IOB2 labels of three name types, decoded by a beam search and
// learnt with early update, from the classes that the jackknifed passes gave each sentence.
#pragma once

#include <vector>

#include "Rows.h"
#include "TrainOptions.h"
#include "TrainingData.h"

namespace corvanel::tools {

/// The name model on the annotated sentences of `data`: the mean of several perceptrons trained in
/// different orders. `classes` are the second pass's tags of every sentence.
Rows trainNameModel(const std::vector<Prepared>& data, const Context& classes, const TrainOptions& options);

}  // namespace corvanel::tools
