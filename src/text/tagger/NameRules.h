// The rules applied after decoding, where written English marks names in ways that the
// recogniser, reading a few words at a time, does not see; annotate() applies them in the order
// of this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "text/tagger/Annotate.h"
#include "text/tagger/Features.h"
#include "text/tagger/LabelRules.h"
#include "text/tagger/TaggerModel.h"

namespace corvanel::tagger {

/// Whether a token is a compass word ("South", "northern"), which begins place names ("South
/// Asia", "North Bothell") as often as it names a region by itself.
bool isCompassWord(const TokenInfo& token) noexcept;

/// Cuts a place name that the recogniser joined from two places written one after the other
/// ("San Francisco California", "Renton WA"): the annotation marks each apart. A place run is
/// cut at its first point where both sides are listed places and the whole is no listed name
/// of any type, unless the first side is a single compass word. `Listed` is as for markListed().
template <typename Listed>
void splitJoinedPlaces(const Listed& gazetteer, const LabelRules& rules, std::span<const TokenInfo> tokens,
                       std::span<std::uint8_t> labels) {
  const int placeBegin = rules.label("B-LOC"), placeInside = rules.label("I-LOC");
  if (gazetteer.empty() || placeBegin < 0 || placeInside < 0) return;
  const auto begin = static_cast<std::uint8_t>(placeBegin), inside = static_cast<std::uint8_t>(placeInside);
  constexpr std::uint32_t kPlace = kListedPlace | kTrainedPlace;
  for (std::size_t i = 0; i < labels.size();) {
    if (labels[i] != begin) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < labels.size() && labels[end] == inside) ++end;
    if (end - i >= 2 && !(listedRun(gazetteer, tokens, i, end) & kListedNameTypes))
      for (std::size_t k = i + 1; k < end; ++k)
        if ((listedRun(gazetteer, tokens, i, k) & kPlace) &&
            (listedRun(gazetteer, tokens, k, end) & kPlace) && !(k == i + 1 && isCompassWord(tokens[i]))) {
          labels[k] = begin;
          break;
        }
    i = end;
  }
}

/// An acronym defined in brackets right after the words it stands for: "the Housing Authority
/// of New Orleans (HANO)".
struct DefinedAcronym {
  std::size_t first = 0;    ///< the first word it spells
  std::size_t acronym = 0;  ///< the acronym; the words it spells end before its opening bracket
};

/// Appends to `out` the acronyms that a sentence defines: a token of two to eight capitals
/// between brackets whose capitals are, in order, the initials of the capitalised words right
/// before the opening bracket, with only small joining words ("of", "and") among them.
void findDefinedAcronyms(std::span<const TokenInfo> tokens, std::vector<DefinedAcronym>& out);

/// Names the acronyms that a sentence defines ("the Housing Authority of New Orleans (HANO)")
/// and the words they spell. When the recogniser found those words within one name, the acronym
/// takes its type. When it found a name among them but not all of them as one ("New Orleans"),
/// that name is part of a longer one, which the acronym stands for: the words become one
/// organisation name, and the acronym another. With no name found among them, nothing changes:
/// a defined acronym names things as often as organisations ("Crew Exploration Vehicle (CEV)").
void nameDefinedAcronyms(const LabelRules& rules, std::span<const TokenInfo> tokens,
                         std::span<std::uint8_t> labels);

/// Joins a personal name written family name first, in quotes as mail programs show it:
/// "\"Lenhart, Matthew\"" is one name, where the recogniser finds two one-word names.
void joinQuotedInvertedNames(const LabelRules& rules, std::span<const TokenInfo> tokens,
                             std::span<std::uint8_t> labels);

/// A run of bytes that are not UTF-8 is no English word and no part of a name. The model reads it
/// as an unseen word of odd shape and would call it whatever its context suggests, mostly a noun
/// or a number, and now and then join it to a name beside it ("Tony Blair \xff met"). Every token
/// of `unreadable` (ascending) gets `otherClass` and "O", and a name it cut into begins after it;
/// nothing changes when `otherClass` is negative.
void settleUnreadable(const LabelRules& rules, int otherClass, std::span<const std::size_t> unreadable,
                      std::span<std::uint8_t> classes, std::span<std::uint8_t> labels);

}  // namespace corvanel::tagger
