#include <corvanel/Bayes.h>

#include "classifier/BayesInternals.h"
#include "classifier/CountedSetInternals.h"
#include "classifier/ScoreArithmetic.h"

namespace corvanel {

namespace {

using scoring::fScore;
using scoring::narrow;

std::int64_t countIn(const CountedSet* set, std::string_view s) { return set ? set->count(s) : 0; }
std::int64_t totalOf(const CountedSet* set) { return set ? set->total() : 0; }

const LabelTable& labelsOf(const std::shared_ptr<LabelTable>& table) {
  static const LabelTable noLabels;
  return table ? *table : noLabels;
}

// N + 1 for a label's counted set, in 32 bits.
float labelDenominator(const CountedSet* set) { return scoring::labelDenominator(totalOf(set)); }

float naivePS(const CountedSet* all, const CountedSet* label) {
  return scoring::naivePS(totalOf(all), labelDenominator(label));
}

// `counts` is scratch space, kept by the caller across labels.
float naivePLSSum(const CountedSet* label, const CountedSet* test, std::vector<std::int64_t>& counts) {
  if (!test || test->empty()) return 0.0f;
  const float d = labelDenominator(label);
  counts.assign(test->size(), 0);
  if (label) CountedSetInternals::countEach(*label, *test, counts.data());
  float sum = 0.0f;
  for (const std::int64_t c : counts) sum += static_cast<float>(c) / d;
  return sum;
}

// Robinson's combination of n f scores; double precision only in the power step.
float combine(const float* scores, std::size_t size) {
  float product = 1.0f;
  float complementProduct = 1.0f;
  for (std::size_t i = 0; i < size; ++i) {
    product = product * scores[i];
    const float complement = 1.0f - scores[i];
    complementProduct = complementProduct * complement;
  }
  return scoring::robinsonFromProducts(product, complementProduct, size);
}

void store(ScoreTable* scores, const std::string& label, float score) {
  if (scores) scores->insert_or_assign(label, score);
}

// Adds every count of `from` to `into`; nothing when either is null. A set added to itself
// doubles.
void addCounts(CountedSet* into, const CountedSet* from) {
  if (!into || !from) return;
  if (into == from) {
    const CountedSet snapshot = *from;
    addCounts(into, &snapshot);
    return;
  }
  for (const auto& [string, count] : *from) into->add(string, count);
}

}  // namespace

Bayes::Bayes()
    : trainFrequencies_(std::make_shared<LabelTable>()),
      allFrequencies_(std::make_shared<CountedSet>()),
      probabilities_(std::make_shared<ScoreTable>()),
      trainCalls_(std::make_shared<CountedSet>()) {}

const CountedSet* Bayes::currentSet() const {
  if (!trainFrequencies_) return nullptr;
  const auto it = trainFrequencies_->find(std::string_view(currentLabel_));
  return it == trainFrequencies_->end() ? nullptr : &it->second;
}

void Bayes::train(const TokenList& tokens, std::string_view label) {
  CountedSet* all = allFrequencies_.get();
  if (!trainFrequencies_) {
    if (all) all->unionMerge(CountedSet(tokens));
    return;
  }
  const auto it = trainFrequencies_->find(label);
  if (it == trainFrequencies_->end()) {
    CountedSet counted(tokens);
    if (all) all->unionMerge(counted);
    trainFrequencies_->emplace(std::string(label), std::move(counted));
  } else {
    CountedSetInternals::addOccurrences(it->second, tokens, all);
  }
  trainCalls_->add(label);
}

std::int64_t Bayes::trainCount(std::string_view label) const { return trainCalls_->count(label); }

void Bayes::merge(const Bayes& other) {
  addCounts(allFrequencies_.get(), other.allFrequencies_.get());
  if (!trainFrequencies_) return;
  addCounts(trainCalls_.get(), other.trainCalls_.get());
  if (!other.trainFrequencies_) return;
  // A table shared with `other` gains no label while it is walked: each set is added to itself.
  for (const auto& [label, counted] : *other.trainFrequencies_) {
    const auto it = trainFrequencies_->find(std::string_view(label));
    if (it == trainFrequencies_->end()) {
      trainFrequencies_->emplace(label, counted);
    } else {
      addCounts(&it->second, &counted);
    }
  }
}

void BayesInternals::addTrainCalls(Bayes& bayes, std::string_view label, std::int64_t calls) {
  bayes.trainCalls_->add(label, calls);
}

std::int32_t Bayes::oL() const { return narrow(totalOf(currentSet())); }

std::int64_t Bayes::oFL(std::string_view s) const { return countIn(currentSet(), s); }

float Bayes::pS() const { return naivePS(allFrequencies_.get(), currentSet()); }

float Bayes::pLSSum() const {
  std::vector<std::int64_t> counts;
  return naivePLSSum(currentSet(), testFrequencies_.get(), counts);
}

void Bayes::guessNaiveBayes(const TokenList& tokens) {
  testFrequencies_ = std::make_shared<CountedSet>(tokens);
  if (!trainFrequencies_ || trainFrequencies_->empty()) return;
  const std::string* last = nullptr;
  std::vector<std::int64_t> counts;
  for (const auto& [label, counted] : *trainFrequencies_) {
    const float p = naivePS(allFrequencies_.get(), &counted);
    const float q = naivePLSSum(&counted, testFrequencies_.get(), counts);
    store(probabilities_.get(), label, q * p);
    last = &label;
  }
  // Only the last label visited remains observable in currentLabel.
  currentLabel_ = *last;
}

std::int32_t Bayes::getTotalCount() const {
  std::uint64_t sum = 0;
  if (trainFrequencies_) {
    for (const auto& [label, counted] : *trainFrequencies_) sum += counted.size();
  }
  return narrow(sum);
}

void Bayes::getFScores() {
  if (!fScores_ || !testFrequencies_) return;
  const CountedSet* current = currentSet();
  const auto labelSize = static_cast<std::int64_t>(current ? current->size() : 0);
  const std::int32_t total = getTotalCount();
  for (const auto& [token, unused] : *testFrequencies_) {
    std::uint64_t in = 1;
    std::uint64_t out = 1;
    for (const auto& [label, counted] : labelsOf(trainFrequencies_)) {
      if (label != currentLabel_) {
        out += static_cast<std::uint64_t>(counted.count(token));
      } else {
        in += static_cast<std::uint64_t>(countIn(current, token));
      }
    }
    fScores_->push_back(fScore(total, labelSize, narrow(in), narrow(out)));
  }
}

float Bayes::robinson() const {
  if (!fScores_) return combine(nullptr, 0);
  return combine(fScores_->data(), fScores_->size());
}

void Bayes::guessRobinson(const TokenList& tokens) {
  testFrequencies_ = std::make_shared<CountedSet>(tokens);
  if (!trainFrequencies_ || trainFrequencies_->empty()) return;

  // Gather every (label, token) count once; a token's count over the other labels is then its
  // count over all labels less its count under the label being scored, which modulo 2^64 is the
  // same sum the step-by-step walk forms, and so narrows to the same 32-bit value.
  const CountedSet& test = *testFrequencies_;
  const std::size_t tokenCount = test.size();
  std::vector<std::int64_t> counts(trainFrequencies_->size() * tokenCount);
  std::vector<std::uint64_t> overAll(tokenCount, 0);
  std::int64_t* row = counts.data();
  for (const auto& [label, counted] : *trainFrequencies_) {
    CountedSetInternals::countEach(counted, test, row);
    for (std::size_t d = 0; d < tokenCount; ++d) overAll[d] += static_cast<std::uint64_t>(row[d]);
    row += tokenCount;
  }

  const std::int32_t total = getTotalCount();
  FloatList scores(tokenCount);
  const std::string* last = nullptr;
  row = counts.data();
  for (const auto& [label, counted] : *trainFrequencies_) {
    const auto labelSize = static_cast<std::int64_t>(counted.size());
    for (std::size_t d = 0; d < tokenCount; ++d) {
      const auto c = static_cast<std::uint64_t>(row[d]);
      scores[d] = fScore(total, labelSize, narrow(1 + c), narrow(1 + overAll[d] - c));
    }
    store(probabilities_.get(), label, combine(scores.data(), tokenCount));
    last = &label;
    row += tokenCount;
  }
  // Only the last label's state remains observable: its name and a new list of its f scores.
  currentLabel_ = *last;
  fScores_ = std::make_shared<FloatList>(std::move(scores));
}

}  // namespace corvanel
