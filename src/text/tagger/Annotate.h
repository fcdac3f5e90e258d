// The tagger's steps over one token sequence, in order: the lexicon's and the gazetteer's
// look-ups, both class passes, the names, and the rules after decoding. The trainer looks words up
// by the same functions, so that it learns from what the tagger sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "text/tagger/Decode.h"
#include "text/tagger/Features.h"
#include "text/tagger/LabelRules.h"
#include "text/tagger/TaggerModel.h"

namespace corvanel::tagger {

/// Fills in what the lexicon knows of a token and returns its entry. `listed`, when given,
/// receives the gazetteer's entry of the token alone as the lexicon keeps it with the word's
/// lowered form (LexiconEntry::listed: kNotListedHere when it does not).
LexiconEntry lookUp(const Lexicon& lexicon, TokenInfo& token, std::uint32_t* listed = nullptr);

/// Marks every token with the gazetteer's runs that cover it (TokenInfo::listed). A longer run
/// is looked up only when the gazetteer says that its prefix begins one, so most tokens cost a
/// single look-up, and none when `known` (from lookUp; empty for none) already holds the entry of
/// the token alone. `Listed` is the model's Gazetteer or, while training, anything with the same
/// find() and empty().
template <typename Listed>
void markListed(const Listed& gazetteer, std::span<TokenInfo> tokens,
                std::span<const std::uint32_t> known = {}) {
  if (gazetteer.empty()) return;
  // The six name types of an entry: the outside lists' three, then the training data's.
  const auto types = [](std::uint32_t entry) { return (entry & 7u) | ((entry >> 4) & 0x38u); };
  const auto isKnown = [&](std::size_t i) { return !known.empty() && known[i] != kNotListedHere; };
  // The model's table is asked for every token's slot first, so that the reads overlap.
  if constexpr (requires { gazetteer.prefetch(std::uint64_t{}); })
    for (std::size_t i = 0; i < tokens.size(); ++i)
      if (!isKnown(i)) gazetteer.prefetch(Gazetteer::key(tokens[i].lower));
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    std::uint64_t key = Gazetteer::key(tokens[i].lower);
    std::uint32_t entry = isKnown(i) ? known[i] : gazetteer.find(key);
    tokens[i].listed |= types(entry) * kListedAlone;
    if (entry & kListedFirstName) tokens[i].listed |= kListedGiven;
    if (entry & kListedSurname) tokens[i].listed |= kListedFamily;
    if (entry & kListedProperWord) tokens[i].listed |= kListedProper;
    tokens[i].dictionaryClasses = (entry >> kDictionaryShift) & 15u;
    for (std::size_t end = i + 1; (entry & kListedLonger) && end < tokens.size() && end - i < kMaxListedRun;
         ++end) {
      key = Gazetteer::extend(key, tokens[end].lower);
      entry = gazetteer.find(key);
      if (const std::uint32_t found = types(entry); found != 0) {
        tokens[i].listed |= found * kListedBegins;
        for (std::size_t k = i + 1; k <= end; ++k) tokens[k].listed |= found * kListedInside;
      }
    }
  }
}

/// The gazetteer's entry for the run of tokens [begin, end); 0 when it is longer than a listed run.
template <typename Listed>
std::uint32_t listedRun(const Listed& gazetteer, std::span<const TokenInfo> tokens, std::size_t begin,
                        std::size_t end) {
  if (end - begin > kMaxListedRun) return 0;
  std::uint64_t key = Gazetteer::key(tokens[begin].lower);
  for (std::size_t k = begin + 1; k < end; ++k) key = Gazetteer::extend(key, tokens[k].lower);
  return gazetteer.find(key);
}

/// Beam width of the name search at run time.
inline constexpr std::size_t kNameBeam = 3;

/// How sure the model was of each token's decisions (see kFixedMargin in Decode.h): the margin of
/// its class in the second pass (kFixedMargin for a word fixed to its class) and of its name
/// label on the best path of the name search.
struct Margins {
  std::vector<std::int32_t> classes;
  std::vector<std::int32_t> labels;
};

/// What annotate() works in beside its tokens and results. A caller that keeps one from call to
/// call (one per thread: it is written by the call) allocates the buffers once rather than once a
/// sentence; what it holds between calls changes no result.
struct AnnotateBuffers {
  std::vector<std::int8_t> fixed;
  std::vector<std::uint32_t> slots;
  std::vector<StoredRows> rows;
  std::vector<std::uint32_t> listed;
  std::vector<std::uint8_t> outside;
  std::vector<std::uint8_t> first;
  PassBuffers passes;
  NameBuffers<std::int32_t> names;
};

/// Runs the whole model over a token sequence: the look-ups, both class passes, the names, then
/// the rules after decoding (NameRules.h). `tokens` come from describe(); their lexicon and
/// gazetteer fields are filled in here. `unreadable` lists, in ascending order, the tokens that
/// are runs of bytes that are not UTF-8 (none for the treebank's tokens). `margins`, when given,
/// receives the margins of the decisions; `buffers`, when given, is worked in instead of buffers of
/// its own.
void annotate(const Model& model, const LabelRules& rules, std::span<TokenInfo> tokens,
              std::span<const std::size_t> unreadable, std::vector<std::uint8_t>& classes,
              std::vector<std::uint8_t>& labels, std::size_t beam = kNameBeam, Margins* margins = nullptr,
              AnnotateBuffers* buffers = nullptr);

}  // namespace corvanel::tagger
