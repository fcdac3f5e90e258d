/*
 * Combines the weight rows of trained models and scores with them. averageRows sums by feature in
 * an ordered map, so its result is sorted, as the merge in joinRows needs of both its inputs.
 * RowModel copies the rows into a hash map for look-ups.
 */
#include "Rows.h"

#include <algorithm>
#include <map>

namespace corvanel::tools {

Rows averageRows(const std::vector<Rows>& models) {
  std::map<tagger::Feature, std::vector<float>> sums;
  for (const auto& rows : models)
    for (const auto& [f, w] : rows) {
      auto& sum = sums[f];
      sum.resize(w.size(), 0.0f);
      for (std::size_t c = 0; c < w.size(); ++c) sum[c] += w[c];
    }
  Rows out;
  for (auto& [f, w] : sums) {
    // Divides by the number of models, not of those that have the feature: 0.6 in one of three
    // gives 0.2.
    for (auto& x : w) x /= static_cast<float>(models.size());
    out.emplace_back(f, std::move(w));
  }
  return out;
}

Rows joinRows(const Rows& a, const Rows& b, std::size_t width) {
  Rows out;
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    // Equal features set both flags and share a row: features 3 and 7 joined with 7 give 3 with
    // zeros on the right, then 7 from both. The size tests come first, so an exhausted list is not
    // read.
    const bool takeA = j == b.size() || (i < a.size() && a[i].first <= b[j].first);
    const bool takeB = i == a.size() || (j < b.size() && b[j].first <= a[i].first);
    std::vector<float> row(2 * width, 0.0f);
    const tagger::Feature f = takeA ? a[i].first : b[j].first;
    if (takeA) std::copy(a[i].second.begin(), a[i].second.end(), row.begin()), ++i;
    if (takeB)
      std::copy(b[j].second.begin(), b[j].second.end(), row.begin() + static_cast<std::ptrdiff_t>(width)),
          ++j;
    out.emplace_back(f, std::move(row));
  }
  return out;
}

RowModel::RowModel(const Rows& rows, std::size_t classes) : classes_(classes) {
  for (const auto& [f, w] : rows) rows_.emplace(f, w);
}

// Adds to what `scores` holds, so the caller sets the starting values; unknown features add
// nothing.
void RowModel::score(std::span<const tagger::Feature> features, std::span<float> scores) const {
  for (const auto f : features)
    if (const auto it = rows_.find(f); it != rows_.end())
      for (std::size_t c = 0; c < classes_; ++c) scores[c] += it->second[c];
}

}  // namespace corvanel::tools
