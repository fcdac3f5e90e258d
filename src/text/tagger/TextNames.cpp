#include "text/tagger/TextNames.h"

#include <algorithm>
#include <bit>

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

// Whether every token of a run has capitals and no small letters.
bool allUpper(std::span<const TokenInfo> run) {
  for (const auto& t : run)
    if ((t.flags & kHasLower) || !(t.flags & kHasUpper)) return false;
  return true;
}

// The initials of the capitalised words of a run, packed as TokenInfo::capitals packs a token's
// capitals; 0 when fewer than two or more than eight.
std::uint64_t initialsOf(std::span<const TokenInfo> run) {
  std::uint64_t initials = 0;
  std::size_t count = 0;
  for (const TokenInfo& t : run) {
    if (!(t.flags & kInitialUpper)) continue;
    if (count == 8) return 0;
    initials |= (t.capitals & 0xff) << (8 * count++);
  }
  return count >= 2 ? initials : 0;
}

// Whether a token is an acronym: two to eight capitals and no small letters or digits.
bool isAcronym(const TokenInfo& t) {
  return (t.flags & kAllUpper) && !(t.flags & kHasDigit) && std::bit_width(t.capitals) > 8;
}

std::uint64_t acronymKey(std::uint64_t initials) { return combine(0xac40, initials); }

}  // namespace

std::uint64_t TextNames::loweredKeyOf(std::span<const TokenInfo> run) {
  std::uint64_t key = combine(0x10e4, run.size());
  for (const TokenInfo& t : run) key = combine(key, t.lower);
  return key;
}

// The name remembered that a run spells: as written, in capitals, or as an acronym of its
// initials.
const TextNames::Known* TextNames::find(std::span<const TokenInfo> run) const {
  auto it = names_.find(keyOf(run));
  if (it == names_.end() && allUpper(run)) it = names_.find(loweredKeyOf(run));
  if (it == names_.end() && run.size() == 1 && isAcronym(run[0]))
    it = names_.find(acronymKey(run[0].capitals));
  return it == names_.end() ? nullptr : &it->second;
}

// Remembers a run by its spelling and by its lowered letters; the first name of each stays.
void TextNames::add(std::span<const TokenInfo> run, const Known& known) {
  if (names_.size() + 2 > kMaxNames) return;
  names_.try_emplace(keyOf(run), known);
  names_.try_emplace(loweredKeyOf(run), known);
}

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
    const Known* k = find(tokens.subspan(at, length));
    if (!k) continue;
    known = k;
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
      const Known* k = find(tokens.subspan(i, last + 1 - i));
      if (k && k->begin != rules_.beginOf(labels[i])) {
        relabel(labels, i, last, k->begin);
        mentions[i] = {k->source, k->margin};
      }
      i = last + 1;
      continue;
    }
    const Known* known = nullptr;
    if (const std::size_t length = mentionAt(tokens, labels, i, known); length > 0) {
      relabel(labels, i, i + length - 1, known->begin);
      mentions[i] = {known->source, known->margin};
      i += length;
      continue;
    }
    ++i;
  }
}

void TextNames::remember(std::span<const TokenInfo> tokens, std::size_t first, std::size_t last,
                         std::uint8_t begin, float confidence, std::int32_t margin, NameSource source) {
  if (confidence < kMinConfidence || last - first >= kMaxListedRun || !capitalised(tokens[first])) return;
  const NameSource spelt = source == NameSource::kShortened ? NameSource::kShortened : NameSource::kCarried;
  add(tokens.subspan(first, last + 1 - first), {begin, confidence, margin, spelt});
  const Known shortForm{begin, confidence, margin, NameSource::kShortened};
  // A name of several words is named again by its initials ("CPA", "ISS", "US").
  if (const std::uint64_t initials = initialsOf(tokens.subspan(first, last + 1 - first));
      initials != 0 && names_.size() < kMaxNames)
    names_.try_emplace(acronymKey(initials), shortForm);
  if (last > first && begin == personBegin_ && capitalised(tokens[last]))
    add(tokens.subspan(last, 1), shortForm);
}

}  // namespace corvanel::tagger
