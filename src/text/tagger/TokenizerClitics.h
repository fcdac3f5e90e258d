// Clitics as the treebank cuts them off their host: after an apostrophe ("it|'s", "do|n't",
// "I|'m|a"), standing alone ("Bout 's"), and in "its" where it stands for "it's".
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "text/tagger/TokenizerText.h"
#include "text/tagger/TokenizerWordScan.h"

namespace corvanel::tagger::tokenizer {

/// Where a clitic starts inside the word at p, whose last apostrophe is core.apostrophe; nullopt
/// when the apostrophe belongs to the word.
std::optional<std::size_t> cliticAfterApostrophe(const CutText& t, std::size_t p, const Core& core);

/// Where a clitic starts inside the word at p, or nullopt when it has none. Most words have no
/// apostrophe, which is told here.
inline std::optional<std::size_t> cliticStart(const CutText& t, std::size_t p, const Core& core) {
  if (core.apostrophe == std::string_view::npos) return std::nullopt;
  return cliticAfterApostrophe(t, p, core);
}

/// Whether the clitic [begin, end) is "'ma", cut 'm|a.
bool isCliticMa(const CutText& t, std::size_t begin, std::size_t end);

/// Whether the word after the spaces at q shows that an "its" before it stands for "it's", cut
/// it|s: "its a shame", "its not".
bool wordAfterShowsItIs(const CutText& t, std::size_t q);

/// Whether the word [p, q) is "its" standing for "it's"; asked of most words, which the first
/// tests answer.
inline bool itsStandsForItIs(const CutText& t, std::size_t p, std::size_t q, std::size_t end) {
  return equalsLower(t.slice(p, q), "its") && q == end && wordAfterShowsItIs(t, q);
}

/// Where the token that starts with the apostrophe at p, of `a` bytes, ends: a quote of two
/// apostrophes, a year or decade ("'07", "'90s"), a clitic standing alone, or the apostrophe
/// alone.
std::size_t apostropheEnd(const CutText& t, std::size_t p, std::size_t a, std::size_t chunkBegin,
                          std::size_t end);

}  // namespace corvanel::tagger::tokenizer
