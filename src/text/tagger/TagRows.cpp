/*
 * Scores every pair of values that each tag group can take, once and ahead of use, so that row()
 * only has to index a table.
 */
#include "text/tagger/TagRows.h"

#include "text/tagger/TaggerModel.h"

namespace corvanel::tagger {

TagRows::TagRows(const LinearModel& passes, const LinearModel& names, std::size_t classes) {
  // Must keep the order of TagGroup, as row() uses the enum value as the index into tables_.
  constexpr TagGroup kGroups[] = {TagGroup::kLeft,      TagGroup::kRight,      TagGroup::kAround,
                                  TagGroup::kNameLeft,  TagGroup::kNameRight,  TagGroup::kNameNext2,
                                  TagGroup::kNameLabel, TagGroup::kNameTwoBack};
  const std::size_t tags = classes + 1, labels = names.classCount() + 1;
  std::vector<Feature> features;
  for (const TagGroup group : kGroups) {
    const bool ofNames = group >= TagGroup::kNameLeft;
    const LinearModel& model = ofNames ? names : passes;
    // The label before comes first in the name groups of labels; a lone value leaves b at 0.
    const std::size_t first =
        group == TagGroup::kNameLabel || group == TagGroup::kNameTwoBack ? labels : tags;
    const std::size_t second = group == TagGroup::kNameTwoBack ? labels
                               : group == TagGroup::kNameNext2 ? 1
                                                               : tags;
    // Both values share one stride, as row() expects. With 17 classes and 7 labels, kNameLabel
    // fills 8 of 18 rows of 18 pairs; the pair (3, 5) is at 3 * 18 + 5 = 59.
    Table t{std::max(first, second), model.classCount(), {}};
    t.sums.assign(t.values * t.values * t.width, 0);
    for (std::uint64_t a = 0; a < first; ++a)
      for (std::uint64_t b = 0; b < second; ++b) {
        // tagGroupFeatures() appends, so without this a pair would also be scored on the features
        // of earlier ones.
        features.clear();
        tagGroupFeatures(group, a, b, features);
        model.score(features, std::span(t.sums).subspan((a * t.values + b) * t.width, t.width));
      }
    tables_.push_back(std::move(t));
  }
}

}  // namespace corvanel::tagger
