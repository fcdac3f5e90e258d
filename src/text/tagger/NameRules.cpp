/*
 * Corrects decoded name labels in place where brackets, quotes or unreadable bytes settle what a
 * name is. Words and marks are recognised by comparing the hashes that describe() gives, never by
 * their text. For acronyms, findDefinedAcronyms() pairs each bracketed one with the words it
 * spells, and nameDefinedAcronyms() then relabels both. A rule whose labels or class the model
 * lacks changes nothing.
 */
#include "text/tagger/NameRules.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string_view>

namespace corvanel::tagger {
namespace {

// The lowered hashes (TokenInfo::lower) of a fixed set of words, to tell them by.
template <std::size_t N>
std::array<std::uint64_t, N> loweredHashes(const std::string_view (&words)[N]) {
  std::array<std::uint64_t, N> lowered{};
  // Going through describe() keeps these hashes equal to those of the tokens, in any letter case.
  for (std::size_t k = 0; k < N; ++k) lowered[k] = describe(words[k]).lower;
  return lowered;
}

// Where the capitals of the acronym at i, matched from the last, begin: each capital against
// the initial of the next word back, with only joining words among them; i when they do not all
// match.
std::size_t spelledFrom(std::span<const TokenInfo> tokens, std::size_t i) {
  static const auto kJoining = loweredHashes({"of", "and", "for", "the", "&", "on", "in", "de"});
  // For "Housing Authority of New Orleans (HANO)" the lowest byte is H and the highest O: Orleans
  // clears O, New clears N, "of" is passed over, Authority and Housing clear A and H, and `first`
  // ends at Housing.
  const std::uint64_t all = tokens[i].capitals;
  std::uint64_t letters = all;
  std::size_t first = i - 1;
  for (std::size_t j = i - 1; j-- > 0 && letters != 0;) {
    const TokenInfo& word = tokens[j];
    // The bit offset of the highest byte still set: with all of HANO left, the width is 31, and 30
    // / 8 * 8 gives 24.
    const auto last = static_cast<unsigned>(std::bit_width(letters) - 1) / 8 * 8;
    if (word.flags & kInitialUpper) {
      if ((word.capitals & 0xff) != (letters >> last)) break;
      letters &= ~(std::uint64_t{0xff} << last);
      first = j;
    } else if (letters == all || std::find(kJoining.begin(), kJoining.end(), word.lower) == kJoining.end()) {
      // Even a joining word stops the search while nothing has matched yet, so the word right
      // before the bracket must carry the last capital.
      break;
    }
  }
  return letters == 0 ? first : i;
}

// Whether a name runs on across the brackets of the acronym at `acronym`.
bool nameCrossesBrackets(const LabelRules& rules, std::span<const std::uint8_t> labels, std::size_t acronym) {
  // An inside label at any of the three places ties it to the token before, so relabelling one
  // side could leave the rest of that name without its beginning.
  return rules.isInside(labels[acronym - 1]) || rules.isInside(labels[acronym]) ||
         rules.isInside(labels[acronym + 1]);
}

// Whether the labels of the spelt words make them all one name.
bool withinOneName(const LabelRules& rules, std::span<const std::uint8_t> spelt) {
  return spelt[0] != 0 && std::all_of(spelt.begin() + 1, spelt.end(), [&](std::uint8_t l) {
           return static_cast<int>(l) == rules.insideOf(spelt[0]);
         });
}

}  // namespace

bool isCompassWord(const TokenInfo& token) noexcept {
  static const auto kCompass =
      loweredHashes({"north", "south", "east", "west", "northern", "southern", "eastern", "western",
                     "northeast", "northwest", "southeast", "southwest"});
  return std::find(kCompass.begin(), kCompass.end(), token.lower) != kCompass.end();
}

void findDefinedAcronyms(std::span<const TokenInfo> tokens, std::vector<DefinedAcronym>& out) {
  static const std::uint64_t kOpen = describe("(").exact, kClose = describe(")").exact;
  for (std::size_t i = 2; i + 1 < tokens.size(); ++i) {
    if (tokens[i - 1].exact != kOpen || tokens[i + 1].exact != kClose) continue;
    // `capitals` is also 0 for more than eight capitals, so such tokens drop out here too.
    if (std::bit_width(tokens[i].capitals) <= 8 || (tokens[i].flags & kHasDigit))
      continue;  // one capital or none
    if (const std::size_t first = spelledFrom(tokens, i); first != i) out.push_back({first, i});
  }
}

void nameDefinedAcronyms(const LabelRules& rules, std::span<const TokenInfo> tokens,
                         std::span<std::uint8_t> labels) {
  const int organizationBegin = rules.label("B-ORG"), organizationInside = rules.label("I-ORG");
  if (organizationBegin < 0 || organizationInside < 0) return;
  std::vector<DefinedAcronym> acronyms;
  findDefinedAcronyms(tokens, acronyms);
  for (const auto& [first, acronym] : acronyms) {
    if (nameCrossesBrackets(rules, labels, acronym)) continue;
    // Never empty: a match puts `first` at acronym - 2 or earlier, and the opening bracket is left
    // out.
    const auto spelt = labels.subspan(first, acronym - 1 - first);
    if (withinOneName(rules, spelt)) {
      labels[acronym] = static_cast<std::uint8_t>(rules.beginOf(spelt[0]));
      continue;
    }
    // A name begun before the spelt words and ending among them is not theirs to change.
    if (rules.isInside(spelt[0]) ||
        std::all_of(spelt.begin(), spelt.end(), [](std::uint8_t l) { return l == 0; }))
      continue;
    // With only "New Orleans" found as a place, "O O O B-LOC I-LOC" becomes B-ORG and four I-ORG.
    spelt[0] = static_cast<std::uint8_t>(organizationBegin);
    std::fill(spelt.begin() + 1, spelt.end(), static_cast<std::uint8_t>(organizationInside));
    labels[acronym] = static_cast<std::uint8_t>(organizationBegin);
  }
}

void joinQuotedInvertedNames(const LabelRules& rules, std::span<const TokenInfo> tokens,
                             std::span<std::uint8_t> labels) {
  const int personBegin = rules.label("B-PER"), personInside = rules.label("I-PER");
  if (personBegin < 0 || personInside < 0) return;
  static const std::uint64_t kQuote = describe("\"").exact, kOpeningQuote = describe("\xe2\x80\x9c").exact,
                             kComma = describe(",").exact;
  const auto oneWordName = [&](std::size_t i) {
    return labels[i] == personBegin && (i + 1 == labels.size() || labels[i + 1] != personInside);
  };
  for (std::size_t i = 1; i + 2 < tokens.size(); ++i)
    if ((tokens[i - 1].exact == kQuote || tokens[i - 1].exact == kOpeningQuote) && oneWordName(i) &&
        tokens[i + 1].exact == kComma && oneWordName(i + 2)) {
      // The comma is labelled too, since I-PER on the given name needs an unbroken run back to
      // B-PER.
      labels[i + 1] = labels[i + 2] = static_cast<std::uint8_t>(personInside);
    }
}

void settleUnreadable(const LabelRules& rules, int otherClass, std::span<const std::size_t> unreadable,
                      std::span<std::uint8_t> classes, std::span<std::uint8_t> labels) {
  if (otherClass < 0) return;
  for (const std::size_t i : unreadable) {
    classes[i] = static_cast<std::uint8_t>(otherClass);
    labels[i] = 0;  // "O"
    // If the middle token of "B-PER I-PER I-PER" is unreadable, the last would continue a name
    // after "O"; it becomes B-PER instead.
    if (i + 1 < labels.size() && rules.isInside(labels[i + 1]))
      labels[i + 1] = static_cast<std::uint8_t>(rules.beginOf(labels[i + 1]));
  }
}

}  // namespace corvanel::tagger
