// Scores of a model on labelled documents: accuracy, per-label precision, recall and F1, the
// confusion matrix, and their means over folds.
#pragma once

#include <corvanel/Model.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::cli {

/// Precision, recall and F1 of one label, and its support (the documents that carry it).
struct LabelScores {
  double precision = 0;
  double recall = 0;
  double f1 = 0;
  std::uint64_t support = 0;
};

/// Counts over documents, each with its gold labels and the model's k best predictions:
/// - accuracy: the share of documents whose best prediction is one of its gold labels;
/// - per label: a prediction among the k best is a true positive when the document carries the
///   label, a false positive when not; a gold label not among them is a false negative; a
///   quotient with nothing to divide (no prediction of the label) counts as 0;
/// - macro F1: the mean F1 over every label that is gold or predicted;
/// - confusion: for each gold label of a document, its best prediction ("" for none).
class Evaluation {
 public:
  void add(const std::vector<std::string_view>& gold, const std::vector<Prediction>& predicted);

  std::uint64_t documents() const { return documents_; }
  double accuracy() const;
  std::map<std::string, LabelScores, std::less<>> labels() const;
  double macroF1() const;
  const std::map<std::string, std::map<std::string, std::uint64_t, std::less<>>, std::less<>>& confusion()
      const {
    return confusion_;
  }

 private:
  struct Counts {
    std::uint64_t truePositives = 0, falsePositives = 0, falseNegatives = 0;
  };
  std::uint64_t documents_ = 0;
  std::uint64_t correct_ = 0;
  std::map<std::string, Counts, std::less<>> counts_;
  std::map<std::string, std::map<std::string, std::uint64_t, std::less<>>, std::less<>> confusion_;
};

/// The report of `test`: documents, accuracy, the per-label table, macro F1 and the confusion
/// matrix, as aligned text or as one JSON object (with a final line feed).
std::string reportText(const Evaluation& evaluation);
std::string reportJson(const Evaluation& evaluation);

/// The report of `cross-validate`: each fold's figures, then their mean and standard deviation,
/// the per-label means and the confusion matrix summed over the folds.
std::string crossValidationText(const std::vector<Evaluation>& folds);
std::string crossValidationJson(const std::vector<Evaluation>& folds);

}  // namespace corvanel::cli
