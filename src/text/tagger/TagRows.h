// The summed weights of the features that read nothing but tags and labels (TagGroup), in dense
// tables: a handful of values each, so a token adds a table row instead of looking each feature
// up in the model's hash tables. Built from the model once, when it is parsed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "text/tagger/Features.h"

namespace corvanel::tagger {

class LinearModel;

class TagRows {
 public:
  /// Sums the groups' rows from `passes` (both class passes, 2 * `classes` wide) and `names`.
  TagRows(const LinearModel& passes, const LinearModel& names, std::size_t classes);
  TagRows() = default;

  /// The summed weights of `group` for the values `a` and `b` (as tagGroupFeatures takes them):
  /// 2 * classes weights for the class groups, one per label for the name groups. Values beyond
  /// the tables' (more than the classes or the labels) are not allowed.
  std::span<const std::int32_t> row(TagGroup group, std::uint64_t a, std::uint64_t b) const noexcept {
    const Table& t = tables_[static_cast<std::size_t>(group)];
    return std::span(t.sums).subspan((a * t.values + b) * t.width, t.width);
  }
  bool empty() const noexcept { return tables_.empty(); }

 private:
  struct Table {
    std::size_t values = 0;  // of each of the two values
    std::size_t width = 0;
    std::vector<std::int32_t> sums;
  };
  std::vector<Table> tables_;  // per TagGroup
};

namespace detail {

// Adds N 32-bit weights, read from `row` at any alignment, into `sums`.
template <std::size_t N, typename Score>
void addWeights(const unsigned char* __restrict row, Score* __restrict sums) {
  for (std::size_t c = 0; c < N; ++c) {
    std::int32_t w;
    std::memcpy(&w, row + c * 4, 4);
    sums[c] += static_cast<Score>(w);
  }
}

}  // namespace detail

/// Adds scores.size() 32-bit weights, read from `row` at any alignment, into `scores`, which lie
/// apart from them. The widths of the model's rows have loops of their own, unrolled into vector
/// adds: these run for every token, several times.
template <typename Score>
void addWeights(const unsigned char* row, std::span<Score> scores) {
  switch (scores.size()) {
    case 7:  // the name labels
      return detail::addWeights<7>(row, scores.data());
    case 17:  // one class pass
      return detail::addWeights<17>(row, scores.data());
    case 34:  // both class passes
      return detail::addWeights<34>(row, scores.data());
    default:
      for (std::size_t c = 0; c < scores.size(); ++c) detail::addWeights<1>(row + c * 4, scores.data() + c);
  }
}

/// Adds `row` into `scores`, which are as wide and apart from it.
template <typename Score>
void addTagRow(std::span<const std::int32_t> row, std::span<Score> scores) {
  addWeights(reinterpret_cast<const unsigned char*>(row.data()), scores);
}

}  // namespace corvanel::tagger
