/*
 * Derives from the IOB2 label names alone which label may follow which, in steps that build on one
 * another: each type's begin and inside labels, then the allowed pairs, then those pairs as bit
 * masks.
 */
#include "text/tagger/LabelRules.h"

#include <algorithm>

namespace corvanel::tagger {

LabelRules::LabelRules(std::span<const std::string_view> names)
    : names_(names.begin(), names.end()), begins_(names.size(), -1), continues_(names.size(), -1) {
  const std::size_t count = names.size();
  allowed_.assign((count + 1) * count, true);
  for (std::size_t label = 0; label < count; ++label) {
    // "O" fails the length test, so its begin and inside entries stay -1.
    if (names[label].size() < 3 || names[label][1] != '-') continue;
    for (std::size_t other = 0; other < count; ++other)
      if (names[other].size() > 2 && names[other].substr(2) == names[label].substr(2))
        (names[other][0] == 'B' ? begins_ : continues_)[label] = static_cast<int>(other);
  }
  for (std::size_t next = 0; next < count; ++next) {
    if (!isInside(next)) continue;
    allowed_[next] = false;  // nothing before it
    // With B-PER as 1 and I-PER as 2, both have 2 in continues_, so only rows 2 and 3 allow I-PER.
    for (std::size_t prev = 0; prev < count; ++prev)
      allowed_[(prev + 1) * count + next] = continues_[prev] == static_cast<int>(next);
  }
  after_.assign(count + 1, 0);
  // Stopping at kMaxLabels keeps the shift below 64.
  for (std::size_t prev = 0; prev <= count; ++prev)
    for (std::size_t next = 0; next < std::min(count, kMaxLabels); ++next)
      if (next == kOutside || allowed_[prev * count + next]) after_[prev] |= std::uint64_t{1} << next;
}

int LabelRules::label(std::string_view name) const {
  const auto it = std::find(names_.begin(), names_.end(), name);
  return it == names_.end() ? -1 : static_cast<int>(it - names_.begin());
}

}  // namespace corvanel::tagger
