#include <memory>

#include "BuiltinModels.h"
#include "ClassifierSet.h"
#include "LogisticModel.h"

namespace corvanel::serve {
namespace {

std::shared_ptr<const SentimentClassifier> multinomial(std::span<const std::byte> bytes) {
  Model::verify(bytes);  // once, at start-up: view() alone checks only what it reads
  return multinomialClassifier(Model::view(bytes));
}

std::shared_ptr<const SentimentClassifier> logistic(std::span<const std::byte> bytes) {
  return logisticClassifier(LogisticModel::fromBytes(bytes));
}

}  // namespace

ClassifierSet builtInClassifiers() {
  ClassifierSet set;
  set.put("movies", std::string(kNaiveBayes), multinomial(builtin::moviesNaiveBayes()));
  set.put("movies", std::string(kMaxent), logistic(builtin::moviesMaxent()));
  set.put("tweets", std::string(kNaiveBayes), multinomial(builtin::tweetsNaiveBayes()));
  set.put("tweets", std::string(kMaxent), logistic(builtin::tweetsMaxent()));
  return set;
}

}  // namespace corvanel::serve
