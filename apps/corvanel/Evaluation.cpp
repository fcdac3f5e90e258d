/*
 * Counts how predictions compare with gold labels and turns the counts into text tables or JSON.
 * Evaluation::add only raises integer counters; accuracy, label scores and macro F1 are derived
 * from them on request, so they can be read at any point between additions. The report functions
 * for one evaluation format these values directly, while the cross-validation ones first merge the
 * folds through summarize. Inside the confusion matrix an empty string as the predicted label
 * means that there was no prediction, and it is replaced by a visible name only on output.
 */
#include "Evaluation.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "Json.h"
#include "Table.h"

namespace corvanel::cli {
namespace {

using Confusion = std::map<std::string, std::map<std::string, std::uint64_t, std::less<>>, std::less<>>;
using LabelTable = std::map<std::string, LabelScores, std::less<>>;

// Shown in place of the empty predicted label in both the text and the JSON confusion matrix.
constexpr std::string_view kNoPrediction = "(none)";

// A zero denominator gives 0 instead of NaN, which would otherwise spread into F1 and the means.
double ratio(std::uint64_t part, std::uint64_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

double mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

// The sample standard deviation; 0 for fewer than two values.
double spread(const std::vector<double>& values) {
  // The divisor is n - 1, so a single value would divide by zero. For 0.8, 0.9 and 1.0 the mean is
  // 0.9, the squares add up to 0.02, and the result is sqrt(0.02 / 2) = 0.1.
  if (values.size() < 2) return 0;
  const double m = mean(values);
  double squares = 0;
  for (double v : values) squares += (v - m) * (v - m);
  return std::sqrt(squares / static_cast<double>(values.size() - 1));
}

std::string shownLabel(const std::string& label) {
  return label.empty() ? std::string(kNoPrediction) : label;
}

std::string labelTableText(const LabelTable& labels) {
  Table table({"label", "precision", "recall", "f1", "support"});
  for (const auto& [label, s] : labels)
    table.add({label, fixed(s.precision), fixed(s.recall), fixed(s.f1), std::to_string(s.support)});
  return table.render();
}

// Rows are gold labels, but columns are only labels that were predicted as best at least once, so
// the table need not be square. The set sorts the empty label first, which puts the "(none)"
// column leftmost.
std::string confusionText(const Confusion& confusion) {
  std::set<std::string> predicted;
  for (const auto& [gold, row] : confusion)
    for (const auto& [label, count] : row) predicted.insert(label);
  std::vector<std::string> header = {"gold \\ predicted"};
  for (const std::string& label : predicted) header.push_back(shownLabel(label));
  Table table(std::move(header));
  for (const auto& [gold, row] : confusion) {
    std::vector<std::string> cells = {gold};
    for (const std::string& label : predicted) {
      // Rows store only pairs that occurred; a missing pair is printed as 0 to keep the cells
      // lined up with the header.
      const auto found = row.find(label);
      cells.push_back(std::to_string(found == row.end() ? 0 : found->second));
    }
    table.add(std::move(cells));
  }
  return table.render();
}

std::string labelsJson(const LabelTable& labels) {
  std::string out = "{";
  for (const auto& [label, s] : labels) {
    // Anything beyond the opening brace means that an entry was already written, so a separator is
    // due.
    if (out.size() > 1) out += ", ";
    out += jsonString(label) + ": {\"precision\": " + jsonNumber(s.precision) +
           ", \"recall\": " + jsonNumber(s.recall) + ", \"f1\": " + jsonNumber(s.f1) +
           ", \"support\": " + std::to_string(s.support) + "}";
  }
  return out + "}";
}

std::string confusionJson(const Confusion& confusion) {
  std::string out = "{";
  for (const auto& [gold, row] : confusion) {
    if (out.size() > 1) out += ", ";
    out += jsonString(gold) + ": {";
    bool first = true;
    for (const auto& [label, count] : row) {
      out += (first ? "" : ", ") + jsonString(shownLabel(label)) + ": " + std::to_string(count);
      first = false;
    }
    out += "}";
  }
  return out + "}";
}

// The fields of one evaluation's JSON object, without the braces.
std::string evaluationFields(const Evaluation& e) {
  return "\"documents\": " + std::to_string(e.documents()) + ", \"accuracy\": " + jsonNumber(e.accuracy()) +
         ", \"macro_f1\": " + jsonNumber(e.macroF1()) + ", \"labels\": " + labelsJson(e.labels()) +
         ", \"confusion\": " + confusionJson(e.confusion());
}

// The folds merged into one: counts are added up, while accuracy and macro F1 are kept fold by
// fold because the reports need their spread as well as their mean.
struct FoldSummary {
  std::uint64_t documents = 0;
  std::vector<double> accuracies, macroF1s;
  LabelTable labels;  // means over the folds; support summed
  Confusion confusion;
};

FoldSummary summarize(const std::vector<Evaluation>& folds) {
  FoldSummary summary;
  // Holds entries only from folds where the label was gold or predicted, so a list can be shorter
  // than the number of folds.
  std::map<std::string, std::vector<LabelScores>, std::less<>> perLabel;
  for (const Evaluation& fold : folds) {
    summary.documents += fold.documents();
    summary.accuracies.push_back(fold.accuracy());
    summary.macroF1s.push_back(fold.macroF1());
    for (const auto& [label, scores] : fold.labels()) perLabel[label].push_back(scores);
    for (const auto& [gold, row] : fold.confusion())
      for (const auto& [label, count] : row) summary.confusion[gold][label] += count;
  }
  for (const auto& [label, list] : perLabel) {
    LabelScores& s = summary.labels[label];
    // A label missing from a fold scores 0 there, as it would in that fold's macro F1.
    const auto divide = [&](double sum) { return sum / static_cast<double>(folds.size()); };
    // The sums are divided by the number of folds, not by the length of the list: precisions of
    // 1.0 and 0.5 in two of four folds average to 0.375. F1 is the mean of the folds' F1 values,
    // not recomputed from the mean precision and recall. The divisor cannot be 0, since a label
    // here came from some fold.
    double precision = 0, recall = 0, f1 = 0;
    for (const LabelScores& one : list) {
      precision += one.precision;
      recall += one.recall;
      f1 += one.f1;
      s.support += one.support;
    }
    s.precision = divide(precision);
    s.recall = divide(recall);
    s.f1 = divide(f1);
  }
  return summary;
}

}  // namespace

// Expects predictions best first and gold labels without repeats, as a repeated one would be
// counted twice. For gold {pos} and predicted {neg}, pos gains a false negative, neg a false
// positive, and the confusion cell pos/neg grows by one.
void Evaluation::add(const std::vector<std::string_view>& gold, const std::vector<Prediction>& predicted) {
  ++documents_;
  const std::string best = predicted.empty() ? std::string() : predicted.front().label;
  // The emptiness test keeps a document without predictions from counting as correct should a gold
  // label itself be the empty string.
  if (!predicted.empty() && std::find(gold.begin(), gold.end(), best) != gold.end()) ++correct_;
  for (std::string_view label : gold) {
    // Looks through the whole prediction list, whereas accuracy and the confusion matrix use only
    // its first entry. A gold label in second place is thus a true positive even though the
    // document may count as wrong for accuracy.
    const bool found = std::any_of(predicted.begin(), predicted.end(),
                                   [&](const Prediction& p) { return p.label == label; });
    Counts& counts = counts_[std::string(label)];
    ++(found ? counts.truePositives : counts.falseNegatives);
    ++confusion_[std::string(label)][best];
  }
  for (const Prediction& p : predicted)
    if (std::find(gold.begin(), gold.end(), p.label) == gold.end()) ++counts_[p.label].falsePositives;
}

double Evaluation::accuracy() const { return ratio(correct_, documents_); }

LabelTable Evaluation::labels() const {
  LabelTable table;
  for (const auto& [label, c] : counts_) {
    LabelScores& s = table[label];
    // Each gold occurrence was counted as either found or missed, so the two add up to the
    // documents carrying the label. With 3 true positives, 1 false positive and 2 false negatives,
    // support is 5, precision 0.75, recall 0.6 and F1 0.9 / 1.35, about 0.667.
    s.support = c.truePositives + c.falseNegatives;
    s.precision = ratio(c.truePositives, c.truePositives + c.falsePositives);
    s.recall = ratio(c.truePositives, s.support);
    s.f1 = s.precision + s.recall == 0 ? 0.0 : 2 * s.precision * s.recall / (s.precision + s.recall);
  }
  return table;
}

// Labels that were predicted but never gold are in the table too, with F1 0, and so pull the mean
// down. Labels weigh the same whatever their support.
double Evaluation::macroF1() const {
  std::vector<double> f1s;
  for (const auto& [label, s] : labels()) f1s.push_back(s.f1);
  return mean(f1s);
}

std::string reportText(const Evaluation& e) {
  // The document count is passed as the table's header row, so the block has no separate column
  // titles.
  Table head({"documents", std::to_string(e.documents())}, Table::Align::Left);
  head.add({"accuracy", fixed(e.accuracy())});
  head.add({"macro F1", fixed(e.macroF1())});
  return head.render() + "\n" + labelTableText(e.labels()) +
         "\nconfusion (rows: gold, columns: predicted)\n" + confusionText(e.confusion());
}

std::string reportJson(const Evaluation& e) {
  std::string out = "{";
  out += evaluationFields(e);
  return out += "}\n";
}

std::string crossValidationText(const std::vector<Evaluation>& folds) {
  const FoldSummary summary = summarize(folds);
  Table table({"fold", "documents", "accuracy", "macro F1"});
  for (std::size_t i = 0; i < folds.size(); ++i)
    table.add({std::to_string(i + 1), std::to_string(folds[i].documents()), fixed(folds[i].accuracy()),
               fixed(folds[i].macroF1())});
  // The documents cell of this row is the total over the folds, not a mean; the other two cells
  // are means.
  table.add({"mean", std::to_string(summary.documents), fixed(mean(summary.accuracies)),
             fixed(mean(summary.macroF1s))});
  table.add({"stdev", "", fixed(spread(summary.accuracies)), fixed(spread(summary.macroF1s))});
  return table.render() + "\nper label, mean over the folds (support: summed)\n" +
         labelTableText(summary.labels) +
         "\nconfusion summed over the folds (rows: gold, columns: predicted)\n" +
         confusionText(summary.confusion);
}

std::string crossValidationJson(const std::vector<Evaluation>& folds) {
  const FoldSummary summary = summarize(folds);
  std::string out = "{\"documents\": " + std::to_string(summary.documents) +
                    ", \"accuracy\": " + jsonNumber(mean(summary.accuracies)) +
                    ", \"accuracy_stdev\": " + jsonNumber(spread(summary.accuracies)) +
                    ", \"macro_f1\": " + jsonNumber(mean(summary.macroF1s)) +
                    ", \"macro_f1_stdev\": " + jsonNumber(spread(summary.macroF1s)) +
                    ", \"labels\": " + labelsJson(summary.labels) +
                    ", \"confusion\": " + confusionJson(summary.confusion) + ", \"folds\": [";
  // Folds appear in order without a number, so a reader identifies them by array position. Each
  // object carries its own label scores and confusion matrix.
  for (std::size_t i = 0; i < folds.size(); ++i) out += (i ? ", {" : "{") + evaluationFields(folds[i]) + "}";
  return out + "]}\n";
}

}  // namespace corvanel::cli
