/*
 * Adapts two kinds of trained model to the one SentimentClassifier interface. Each adapter owns
 * its model and checks labels and featurizer in its constructor, so a mismatch surfaces as a
 * ModelError at creation and not while classifying. A call to classify cuts the text into
 * features, asks the model for the positive probability and derives the negative one from it.
 */
#include "SentimentClassifier.h"

#include <corvanel/FeaturesVector.h>

#include <string>
#include <vector>

#include "SentimentWords.h"

namespace corvanel::serve {
namespace {

// Empty names are dropped: "a,,b," gives "a" and "b".
std::vector<std::string> splitKinds(std::string_view list) {
  std::vector<std::string> kinds;
  while (!list.empty()) {
    const auto comma = list.find(',');
    if (auto kind = list.substr(0, comma); !kind.empty()) kinds.emplace_back(kind);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return kinds;
}

// How a model's documents were cut into features.
class Featurizer {
 public:
  // A "featurizer" entry takes precedence, and "features" is then not read. An unknown name must
  // throw, because scoring with features cut differently from those in training would give
  // meaningless probabilities.
  explicit Featurizer(const Metadata& metadata) {
    if (const auto it = metadata.find("featurizer"); it != metadata.end()) {
      if (it->second != kSentimentWordsFeaturizer)
        throw ModelError("model: its featurizer \"" + it->second + "\" is not known here");
      ownWords_ = true;
      return;
    }
    const auto it = metadata.find("features");
    kinds_ = splitKinds(it == metadata.end() ? std::string_view("tokens") : std::string_view(it->second));
  }
  TokenList operator()(std::string_view text) const {
    if (ownWords_) return sentimentFeatures(text);
    // Local to the call, so concurrent calls do not share a vector.
    FeaturesVector vector;
    vector.appendFeatures(text, kinds_);
    return *vector.features();
  }

 private:
  bool ownWords_ = false;
  std::vector<std::string> kinds_;
};

class Multinomial final : public SentimentClassifier {
 public:
  // Depends on model_ being declared before featurizer_: members are initialised in that order,
  // and the featurizer must read the metadata from model_, since the parameter has been moved from
  // by then.
  explicit Multinomial(Model model) : model_(std::move(model)), featurizer_(model_.metadata()) {
    // Compares the whole list, so a third label or the reverse order is refused as well.
    if (model_.labels() != std::vector<std::string>{"neg", "pos"})
      throw ModelError("model: its labels must be \"neg\" and \"pos\"");
  }
  Sentiment classify(std::string_view text) const override {
    const ScoreTable scores = model_.score(featurizer_(text), Method::Multinomial);
    const float positive = scores.at("pos");
    return {1.0f - positive, positive};
  }

 private:
  Model model_;
  Featurizer featurizer_;
};

class Logistic final : public SentimentClassifier {
 public:
  // A missing "featurizer" entry is refused here, whereas Multinomial falls back to "features";
  // classify can therefore call sentimentFeatures directly.
  explicit Logistic(LogisticModel model) : model_(std::move(model)) {
    if (model_.negativeLabel() != "neg" || model_.positiveLabel() != "pos")
      throw ModelError("logistic model: its labels must be \"neg\" and \"pos\"");
    if (const auto it = model_.metadata().find("featurizer");
        it == model_.metadata().end() || it->second != kSentimentWordsFeaturizer)
      throw ModelError("logistic model: its featurizer is not known here");
  }
  Sentiment classify(std::string_view text) const override {
    const float positive = model_.positiveProbability(sentimentFeatures(text));
    return {1.0f - positive, positive};
  }

 private:
  LogisticModel model_;
};

}  // namespace

std::unique_ptr<SentimentClassifier> multinomialClassifier(Model model) {
  return std::make_unique<Multinomial>(std::move(model));
}

std::unique_ptr<SentimentClassifier> logisticClassifier(LogisticModel model) {
  return std::make_unique<Logistic>(std::move(model));
}

}  // namespace corvanel::serve
