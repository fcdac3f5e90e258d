// Turns a sentence into one flat list of feature strings for the classifier.
#pragma once

#include <corvanel/CountedSet.h>
#include <corvanel/Export.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

/// Builds the feature list of one sentence from the kinds the caller names, ready to hand to
/// Bayes::train or Bayes::guessNaiveBayes / guessRobinson:
///
///     corvanel::FeaturesVector vector;
///     vector.appendFeatures("good movie", {"bigrams", "tokens"});
///     // *vector.features() == {"good-movie", "good", "movie"}
///     bayes.train(*vector.features(), "pos");
///
/// Kinds, matched exactly (case-sensitive); any other name selects nothing:
/// - "bigrams":  TextProcessing::bigrams of the raw text.
/// - "trigrams": TextProcessing::trigrams of the raw text.
/// - "tokens":   the pieces of TextProcessing::removePunctuations(removeStopwords(text)), empty
///               pieces included. Stop words go first, so "The" and "the," survive as "The" and
///               "the"; a text without letters (or only stop words) gives one empty token.
/// - "pos":      word, "-" and tag for every tagged word of TextProcessing::posTagger of the raw
///               text ("Hello, world!" gives {"Hello-Interjection", "world-Noun"}; a name of
///               several words stays one feature, "Tony Blair-PersonalName").
///
/// Features carry no mark of their kind: they are plain strings in one list, kinds in the order of
/// the names (a repeated name adds its features again), each kind's features in text order.
///
/// The property is shared, not copied: the getter hands out the list itself and the setter stores
/// the pointer it is given. Every appendFeatures call stores a new list, so a list obtained
/// before the call keeps its contents. An object serves one thread at a time.
class CORVANEL_API FeaturesVector {
 public:
  /// A new object whose `features` is an empty list.
  FeaturesVector();

  /// Replaces `features` with a new list holding the features of `text` for each name of
  /// `kinds`, in order. An empty `kinds` leaves an empty list.
  void appendFeatures(std::string_view text, const std::vector<std::string>& kinds);

  const std::shared_ptr<TokenList>& features() const { return features_; }
  void setFeatures(std::shared_ptr<TokenList> value) { features_ = std::move(value); }

 private:
  std::shared_ptr<TokenList> features_;
};

}  // namespace corvanel
