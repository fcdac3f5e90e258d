// The multi-label Bayes classifier: training, naive Bayes scoring and Robinson scoring.
#pragma once

#include <corvanel/CountedSet.h>
#include <corvanel/Export.h>
#include <corvanel/Types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvanel {

/// Label → the counted set of its training.
using LabelTable = std::unordered_map<std::string, CountedSet, StringHash, std::equal_to<>>;
/// Label → its latest score.
using ScoreTable = std::unordered_map<std::string, float, StringHash, std::equal_to<>>;
/// The per-token f scores of one label.
using FloatList = std::vector<float>;

/// A multi-label text classifier. Train it with token lists, each under a label, then score a
/// token list against every trained label and read the scores from `probabilities()`:
///
///     corvanel::Bayes bayes;
///     bayes.train({"good", "good", "fun"}, "pos");
///     bayes.train({"bad", "fun"}, "neg");
///     bayes.guessNaiveBayes({"good", "fun"});      // or guessRobinson(...)
///     for (auto&& [label, score] : *bayes.probabilities()) std::cout << label << ' ' << score;
///
/// The classifier takes tokens as they come and compares them exactly. Every step of scoring is
/// a public operation; the steps hand their results to each other through the properties
/// (`currentLabel`, `testFrequencies`, `fScores`), so a caller can also run them one at a time.
///
/// Properties are shared, not copied: a getter hands out the member object itself and a setter
/// stores the pointer it is given. A null member reads as empty, and a write into it is dropped.
///
/// Scores are 32-bit floats computed in single precision (the power step of the Robinson
/// combination alone is in double). Totals are signed 32-bit: they are summed in 64 bits and
/// narrowed modulo 2^32, so a total past the 32-bit range wraps and never overflows.
///
/// A classifier serves one thread at a time; nothing is locked. Scoring changes `currentLabel`,
/// `testFrequencies` and `fScores` while it runs.
class CORVANEL_API Bayes {
 public:
  /// An untrained classifier: empty `trainFrequencies`, `allFrequencies` and `probabilities`,
  /// `currentLabel` the empty string, `fScores` and `testFrequencies` absent (null).
  Bayes();

  // ---- Training -------------------------------------------------------------------------------

  /// One training step. Each distinct string of `tokens` adds exactly 1 to its count in
  /// `allFrequencies`, however often it occurs. The label's counted set gains the occurrence
  /// counts of `tokens`: on the first training of a label it is the counted set of `tokens`, and
  /// later trainings add their occurrence counts to it. A label trained on [a, a] and then on
  /// [a, a] thus holds a with count 4, exactly as if it had been trained once on [a, a, a, a],
  /// whatever the batching. An empty list enters the label with an empty counted set.
  void train(const TokenList& tokens, std::string_view label);

  /// The total of the counted set of `currentLabel` (repetitions included); 0 for a label
  /// without one.
  std::int32_t oL() const;
  /// The count of `s` in the counted set of `currentLabel`; 0 when it is not held.
  std::int64_t oFL(std::string_view s) const;

  /// The number of train() calls under `label`, merges included; 0 for a label never trained.
  /// A call is counted when it reaches the label table, so none is while `trainFrequencies` is
  /// null. Copies of a classifier share these counts, as they share the tables; replacing
  /// `trainFrequencies` through its setter keeps them.
  std::int64_t trainCount(std::string_view label) const;

  /// Adds the counts of `other`, as if this classifier had also been given every train() call
  /// that `other` was given: each label's counted set gains `other`'s counts under that label (a
  /// label new here enters with a copy of them), `allFrequencies` gains `other`'s, and the
  /// train() calls per label add up. Training on shards and merging them, in any order and
  /// grouping, gives the counts that training on all of the calls gives, and so the same scores.
  /// `other` may be this classifier, or share members with it: what is added is what `other`
  /// held before the merge. A null member of `other` adds nothing; a null member here drops what
  /// would go into it (with a null `trainFrequencies`, the labels and their calls).
  void merge(const Bayes& other);

  // ---- Naive Bayes scoring --------------------------------------------------------------------

  /// Scores `tokens` against every trained label, writing pLSSum() × pS() under each label in
  /// `probabilities`. `testFrequencies` becomes the counted set of `tokens`, even when nothing
  /// is trained; `currentLabel` is left at the last label visited. Only distinct tokens count.
  /// Cost: O(labels × distinct tokens), whatever the vocabulary size.
  void guessNaiveBayes(const TokenList& tokens);
  /// The total of `allFrequencies` over the total of `currentLabel`'s counted set plus 1.
  float pS() const;
  /// The sum, over the distinct strings of `testFrequencies`, of each string's count under
  /// `currentLabel` divided by that label's total plus 1; 0 when `testFrequencies` is empty.
  float pLSSum() const;

  // ---- Robinson scoring -----------------------------------------------------------------------

  /// Scores `tokens` against every trained label by Robinson's geometric-mean combination of
  /// per-token f scores, writing a score from -1 to 1 (NaN for an empty list) under each label
  /// in `probabilities`. Leaves `currentLabel` at the last label visited and `fScores` holding
  /// that label's f scores. Each token's count over all labels is gathered once per call, so the
  /// cost is O(labels × distinct tokens); every score is bit for bit what the step-by-step
  /// operations give.
  void guessRobinson(const TokenList& tokens);
  /// Appends to `fScores` one f score against `currentLabel` for each distinct string of
  /// `testFrequencies`; never empties `fScores`.
  void getFScores();
  /// The number of distinct strings of every label's counted set, summed over the labels.
  std::int32_t getTotalCount() const;
  /// The Robinson combination of whatever `fScores` holds: (P − Q) / (P + Q) with
  /// P = 1 − (∏(1 − f))^(1/n) and Q = 1 − (∏f)^(1/n).
  float robinson() const;

  // ---- Properties -----------------------------------------------------------------------------

  const std::shared_ptr<LabelTable>& trainFrequencies() const { return trainFrequencies_; }
  void setTrainFrequencies(std::shared_ptr<LabelTable> value) { trainFrequencies_ = std::move(value); }

  const std::string& currentLabel() const { return currentLabel_; }
  void setCurrentLabel(std::string value) { currentLabel_ = std::move(value); }

  const std::shared_ptr<CountedSet>& allFrequencies() const { return allFrequencies_; }
  void setAllFrequencies(std::shared_ptr<CountedSet> value) { allFrequencies_ = std::move(value); }

  const std::shared_ptr<ScoreTable>& probabilities() const { return probabilities_; }
  void setProbabilities(std::shared_ptr<ScoreTable> value) { probabilities_ = std::move(value); }

  const std::shared_ptr<FloatList>& fScores() const { return fScores_; }
  void setFScores(std::shared_ptr<FloatList> value) { fScores_ = std::move(value); }

  const std::shared_ptr<CountedSet>& testFrequencies() const { return testFrequencies_; }
  void setTestFrequencies(std::shared_ptr<CountedSet> value) { testFrequencies_ = std::move(value); }

 private:
  const CountedSet* currentSet() const;

  std::shared_ptr<LabelTable> trainFrequencies_;
  std::string currentLabel_;
  std::shared_ptr<CountedSet> allFrequencies_;
  std::shared_ptr<ScoreTable> probabilities_;
  std::shared_ptr<FloatList> fScores_;
  std::shared_ptr<CountedSet> testFrequencies_;
  // train() calls per label: a multiset of labels. Never null; shared by copies like the tables.
  std::shared_ptr<CountedSet> trainCalls_;

  friend struct BayesInternals;  // what Model needs to give a trainer back, in src/classifier
};

}  // namespace corvanel
