// Abbreviations as the treebank cuts them: which keep their dot ("Dr.", "U.S.", "etc."), which
// let a word glued to them go ("St.|Louis"), and those written with a slash ("b/c", "w/o").
#pragma once

#include <cstddef>

#include "text/tagger/TokenizerText.h"
#include "text/tagger/TokenizerWordScan.h"

namespace corvanel::tagger::tokenizer {

/// Whether the dot at q ends an abbreviation glued to the next word, which keeps its dot and lets
/// the word go: "St.|Louis", "P.O.|Box", "Nov.|28". [p, q) is the word so far; `plainLetters` and
/// `initials` say whether it is one run of letters, and whether its groups are initials.
bool dotEndsAbbreviation(const CutText& t, std::size_t p, std::size_t q, std::size_t end, bool plainLetters,
                         bool initials);

/// Whether the word at p, scanned as `core`, keeps the dot that follows it as an abbreviation's:
/// dotted initials, a single capital, or a listed abbreviation, but for the dot at the very end
/// of the text, which the treebank reads as the full stop, and one that begins an ellipsis.
bool keepsAbbreviationDot(const CutText& t, std::size_t p, std::size_t end, const Core& core);

/// Where the abbreviation with a slash at p ends, 0 when there is none.
std::size_t slashAbbreviationEnd(const CutText& t, std::size_t p, std::size_t end);

}  // namespace corvanel::tagger::tokenizer
