// How far a word runs: letters, digits and marks, joined by the connectors that keep a word whole
// ("2,000", "AT&T", "e-mail", "don't"), numbers cut by hyphens and slashes that stay whole, and an
// abbreviation's dot before the word glued to it.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/tagger/TokenizerText.h"

namespace corvanel::tagger::tokenizer {

/// What scanning a word found out about it.
struct Core {
  std::size_t end = 0;
  std::size_t apostrophe = std::string_view::npos;  ///< the last apostrophe inside the word
  std::size_t apostropheSize = 0;
  bool plainLetters = true;     ///< one run of letters, nothing joined
  bool dottedInitials = false;  ///< groups of one or two letters joined by dots: U.S, p.m, i.e
  bool keepsDot = false;        ///< ends with an abbreviation's dot: "St." of "St.Louis"
};

/// Scans the word that starts at p, a letter or digit, within the chunk that ends at `end`.
Core scanCore(const CutText& t, std::size_t p, std::size_t end);

}  // namespace corvanel::tagger::tokenizer
