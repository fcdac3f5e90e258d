/*
 * Turns the embedded model bytes into six ready classifiers, three for each of two domains. Binary
 * models go through multinomial() or logistic(), while the lexicon and its calibrations are parsed
 * as text. Damaged data shows up here as an exception, before a set is returned.
 */
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "BuiltinModels.h"
#include "ClassifierSet.h"
#include "LexiconClassifier.h"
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

std::string_view textOf(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The line after the comment: "scale offset".
Calibration calibrationOf(std::span<const std::byte> bytes) {
  // Copied into a string because strtof() needs a terminating zero, which a span does not promise.
  std::string text(textOf(bytes));
  // For "# x\n1.5 -0.2" the newline is at 3, so reading starts at 4; without a newline it starts
  // at 0.
  const auto line = text.find('\n');
  const char* at = text.c_str() + (line == std::string::npos ? 0 : line + 1);
  char* end = nullptr;
  Calibration calibration;
  calibration.scale = std::strtof(at, &end);
  // strtof() leaves end at the start when it finds no number, which tells a missing value from a
  // real 0.
  if (end == at) throw ModelError("lexicon calibration: malformed");
  at = end;
  calibration.offset = std::strtof(at, &end);
  if (end == at) throw ModelError("lexicon calibration: malformed");
  return calibration;
}

}  // namespace

ClassifierSet builtInClassifiers() {
  ClassifierSet set;
  set.put("movies", std::string(kNaiveBayes), multinomial(builtin::moviesNaiveBayes()));
  set.put("movies", std::string(kMaxent), logistic(builtin::moviesMaxent()));
  set.put("tweets", std::string(kNaiveBayes), multinomial(builtin::tweetsNaiveBayes()));
  set.put("tweets", std::string(kMaxent), logistic(builtin::tweetsMaxent()));
  // Parsed once and shared by both domains, which differ only in their calibration.
  std::shared_ptr<const SenseLexicon> lexicon;
  try {
    lexicon = std::make_shared<const SenseLexicon>(SenseLexicon::parse(textOf(builtin::senseLexicon())));
  } catch (const std::runtime_error& error) {
    // Rethrown so that a bad lexicon fails with the same type as a bad model.
    throw ModelError(error.what());
  }
  set.put("movies", std::string(kSenseLexicon),
          lexiconClassifier(lexicon, calibrationOf(builtin::moviesLexiconCalibration())));
  set.put("tweets", std::string(kSenseLexicon),
          lexiconClassifier(lexicon, calibrationOf(builtin::tweetsLexiconCalibration())));
  return set;
}

}  // namespace corvanel::serve
