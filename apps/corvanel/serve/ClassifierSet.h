// The classifiers that a service answers with, by domain and classifier name.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "SentimentClassifier.h"

namespace corvanel::serve {

/// Classifiers by (domain, classifier name). Built before serving, then only read.
class ClassifierSet {
 public:
  /// Adds a classifier, or replaces the one under the same names.
  void put(std::string domain, std::string classifier, std::shared_ptr<const SentimentClassifier> model);

  /// The classifier under these names, or null.
  const SentimentClassifier* find(std::string_view domain, std::string_view classifier) const;
  bool hasDomain(std::string_view domain) const;

  /// The domains, in byte order.
  std::vector<std::string> domains() const;
  /// The classifier names of one domain, in byte order.
  std::vector<std::string> classifiers(std::string_view domain) const;

 private:
  std::map<std::string, std::map<std::string, std::shared_ptr<const SentimentClassifier>, std::less<>>,
           std::less<>>
      byDomain_;
};

/// The classifier names that the service knows how to build.
inline constexpr std::string_view kNaiveBayes = "NaiveBayes";
inline constexpr std::string_view kMaxent = "MaxentClassifier";
inline constexpr std::string_view kSenseLexicon = "WSD-SentiWordNet";

/// The built-in classifiers: the three names for the domains "movies" and "tweets", from the
/// models compiled into the program. Throws ModelError should a compiled-in model be damaged.
ClassifierSet builtInClassifiers();

/// Replaces (or adds) one classifier from a file, as `--model DOMAIN/CLASSIFIER=FILE` asks:
/// a Model that `corvanel train` wrote for "NaiveBayes", a logistic model for
/// "MaxentClassifier". Throws std::runtime_error (ModelError for bad bytes) with a message that
/// names the file.
void putFromFile(ClassifierSet& set, std::string_view assignment);

}  // namespace corvanel::serve
