/*
 * Keeps one row of weights per feature in a flat array, and beside it an array of the same shape
 * that sums each change times its example count. Learning adds rows as features turn up and moves
 * both arrays together; scoring adds none. average() then folds the second array into the first,
 * and rows() hands out the result.
 */
#include "Perceptron.h"

#include <algorithm>

namespace corvanel::tools {

void Perceptron::score(std::span<const tagger::Feature> features, std::span<float> scores) const {
  for (const auto f : features) {
    const auto it = index_.find(f);
    if (it == index_.end()) continue;
    const float* w = weights_.data() + std::size_t{it->second} * classes_;
    for (std::size_t c = 0; c < classes_; ++c) scores[c] += w[c];
  }
}

std::size_t Perceptron::rowOf(tagger::Feature f) {
  auto [it, inserted] = index_.try_emplace(f, static_cast<std::uint32_t>(index_.size()));
  if (inserted) {
    weights_.resize(weights_.size() + classes_);
    changes_.resize(changes_.size() + classes_);
  }
  // An offset, not a pointer, since a later resize may move the array. With 7 classes, the third
  // feature seen has row 2 and begins at 14.
  return std::size_t{it->second} * classes_;
}

void Perceptron::update(std::span<const tagger::Feature> features, std::size_t truth, std::size_t guess) {
  // The two moves would cancel, yet would still add zero rows for new features.
  if (truth == guess) return;
  const auto when = static_cast<double>(examples_);
  for (const auto f : features) {
    const std::size_t row = rowOf(f);
    weights_[row + truth] += 1;
    changes_[row + truth] += when;
    weights_[row + guess] -= 1;
    changes_[row + guess] -= when;
  }
}

void Perceptron::adjust(std::span<const tagger::Feature> features, std::size_t c, float delta) {
  const auto when = static_cast<double>(examples_);
  for (const auto f : features) {
    const std::size_t at = rowOf(f) + c;
    weights_[at] += delta;
    changes_[at] += when * delta;
  }
}

void Perceptron::average() {
  const auto count = static_cast<double>(examples_);
  // A weight raised by 1 at count 1 and averaged at count 3 becomes 1 - 1/3, about 0.67. The count
  // starts at 1, so it never divides by zero; the changes are not cleared, so a second call would
  // subtract them again.
  for (std::size_t k = 0; k < weights_.size(); ++k)
    weights_[k] = static_cast<float>(weights_[k] - changes_[k] / count);
}

std::vector<std::pair<tagger::Feature, std::vector<float>>> Perceptron::rows() const {
  std::vector<std::pair<tagger::Feature, std::vector<float>>> out;
  out.reserve(index_.size());
  for (const auto& [f, row] : index_) {
    const float* w = weights_.data() + std::size_t{row} * classes_;
    out.emplace_back(f, std::vector<float>(w, w + classes_));
  }
  // The hash map's order is not fixed; joinRows needs ascending features.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

}  // namespace corvanel::tools
