// A sentiment classifier as the service runs it: text in, P(neg) and P(pos) out.
#pragma once

#include <corvanel/Model.h>

#include <memory>
#include <string_view>

#include "LogisticModel.h"

namespace corvanel::serve {

/// The two probabilities of one text; they sum to 1.
struct Sentiment {
  float negative;
  float positive;
};

/// Immutable; classify may run on any number of threads at once.
class SentimentClassifier {
 public:
  virtual ~SentimentClassifier() = default;
  virtual Sentiment classify(std::string_view text) const = 0;
};

/// A multinomial classifier over a Model whose labels are "neg" and "pos". Its features follow
/// the model's metadata: sentimentFeatures where "featurizer" names them, otherwise the
/// FeaturesVector kinds listed in "features" (comma-separated; "tokens" when absent), as
/// `corvanel train --features` records them. Throws ModelError for other labels.
std::unique_ptr<SentimentClassifier> multinomialClassifier(Model model);

/// The logistic regression over sentimentFeatures; its labels must be "neg" and "pos" (ModelError).
std::unique_ptr<SentimentClassifier> logisticClassifier(LogisticModel model);

}  // namespace corvanel::serve
