// An averaged perceptron over hashed features, as the trainer learns it.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "text/tagger/Features.h"

namespace corvanel::tools {

/// Multi-class perceptron with weight averaging (each weight's average over every example seen,
/// kept lazily: w - u / c, where u sums each change times the example count c at that change).
class Perceptron {
 public:
  explicit Perceptron(std::size_t classes) : classes_(classes) {}

  std::size_t classCount() const { return classes_; }

  /// Adds the current (not averaged) weights of `features` into `scores`.
  void score(std::span<const tagger::Feature> features, std::span<float> scores) const;

  /// Moves the weights of `features` towards `truth` and away from `guess`.
  void update(std::span<const tagger::Feature> features, std::size_t truth, std::size_t guess);

  /// Adds `delta` to the weights of `features` for class `c`.
  void adjust(std::span<const tagger::Feature> features, std::size_t c, float delta);

  /// Counts one training example; call once per example, updated or not.
  void tick() { ++examples_; }

  /// Replaces the weights by their averages; call once, after the last example.
  void average();

  /// Every feature with its weights, sorted by feature.
  std::vector<std::pair<tagger::Feature, std::vector<float>>> rows() const;

 private:
  /// The first of the feature's weights, a zero row added for a new feature.
  std::size_t rowOf(tagger::Feature f);

  std::size_t classes_;
  std::int64_t examples_ = 1;
  absl::flat_hash_map<tagger::Feature, std::uint32_t> index_;
  std::vector<float> weights_;
  std::vector<double> changes_;
};

}  // namespace corvanel::tools
