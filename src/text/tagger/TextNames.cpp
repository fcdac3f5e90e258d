#include "text/tagger/TextNames.h"

#include <algorithm>

#include "text/tagger/TaggerModel.h"

namespace corvanel::tagger {
namespace {

bool capitalised(const TokenInfo& token) { return (token.flags & (kInitialUpper | kAllUpper)) != 0; }

// The last token of the name that starts at `first`.
std::size_t lastOf(const LabelRules& rules, std::span<const std::uint8_t> labels, std::size_t first) {
  const int inside = rules.insideOf(labels[first]);
  std::size_t last = first;
  while (last + 1 < labels.size() && labels[last + 1] == inside) ++last;
  return last;
}

}  // namespace

std::uint64_t TextNames::keyOf(std::span<const TokenInfo> run) {
  std::uint64_t key = combine(0x7e47, run.size());
  for (const TokenInfo& t : run) key = combine(key, t.exact);
  return key;
}

void TextNames::relabel(std::span<std::uint8_t> labels, std::size_t first, std::size_t last,
                        std::uint8_t begin) const {
  labels[first] = begin;
  for (std::size_t k = first + 1; k <= last; ++k)
    labels[k] = static_cast<std::uint8_t>(rules_.insideOf(begin));
}

// The length of the longest remembered name that a run of "O" tokens spells from `at`, 0 for none.
std::size_t TextNames::mentionAt(std::span<const TokenInfo> tokens, std::span<const std::uint8_t> labels,
                                 std::size_t at, const Known*& known) const {
  if (!capitalised(tokens[at])) return 0;
  std::size_t free = 0;
  while (at + free < tokens.size() && free < kMaxListedRun && labels[at + free] == 0) ++free;
  for (std::size_t length = free; length > 0; --length) {
    if (!capitalised(tokens[at + length - 1])) continue;
    const auto it = names_.find(keyOf(tokens.subspan(at, length)));
    if (it == names_.end()) continue;
    known = &it->second;
    return length;
  }
  return 0;
}

void TextNames::carry(std::span<const TokenInfo> tokens, std::span<std::uint8_t> labels,
                      std::span<Mention> mentions) const {
  if (names_.empty()) return;
  for (std::size_t i = 0; i < tokens.size();) {
    if (labels[i] != 0) {
      // A name found again keeps the type it was first found with.
      const std::size_t last = lastOf(rules_, labels, i);
      const auto it = names_.find(keyOf(tokens.subspan(i, last + 1 - i)));
      if (it != names_.end() && it->second.begin != rules_.beginOf(labels[i])) {
        relabel(labels, i, last, it->second.begin);
        mentions[i] = {NameSource::kCarried, it->second.margin};
      }
      i = last + 1;
      continue;
    }
    const Known* known = nullptr;
    if (const std::size_t length = mentionAt(tokens, labels, i, known); length > 0) {
      relabel(labels, i, i + length - 1, known->begin);
      mentions[i] = {NameSource::kCarried, known->margin};
      i += length;
      continue;
    }
    ++i;
  }
}

void TextNames::remember(std::span<const TokenInfo> tokens, std::size_t first, std::size_t last,
                         std::uint8_t begin, float confidence, std::int32_t margin) {
  if (confidence < kMinConfidence || last - first >= kMaxListedRun || !capitalised(tokens[first])) return;
  if (names_.size() < kMaxNames)
    names_.try_emplace(keyOf(tokens.subspan(first, last + 1 - first)), Known{begin, confidence, margin});
  if (last > first && begin == personBegin_ && capitalised(tokens[last]) && names_.size() < kMaxNames)
    names_.try_emplace(keyOf(tokens.subspan(last, 1)), Known{begin, confidence, margin});
}

}  // namespace corvanel::tagger
