// Weight rows of trained models, and what the trainer makes of several: their mean, two side by
// side, and a model that scores with fixed rows.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "text/tagger/Features.h"

namespace corvanel::tools {

/// Feature → one weight per class, sorted by feature.
using Rows = std::vector<std::pair<tagger::Feature, std::vector<float>>>;

/// The mean of several models' rows (a feature missing from one counts as zeros there).
Rows averageRows(const std::vector<Rows>& models);

/// Rows of two models of `width` classes each side by side, zeros where one lacks the feature.
Rows joinRows(const Rows& a, const Rows& b, std::size_t width);

/// A model made of fixed rows, such as an average of several perceptrons.
class RowModel {
 public:
  RowModel(const Rows& rows, std::size_t classes);
  std::size_t classCount() const { return classes_; }
  void score(std::span<const tagger::Feature> features, std::span<float> scores) const;

 private:
  std::size_t classes_;
  absl::flat_hash_map<tagger::Feature, std::vector<float>> rows_;
};

}  // namespace corvanel::tools
