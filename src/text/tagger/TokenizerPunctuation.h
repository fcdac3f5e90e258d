// Punctuation and symbols as the treebank cuts them: runs of full stops and marks ("...", "?!"),
// dashes and arrows ("--", "->"), repeated symbols ("***"), quotes, mentions and tags ("@Ryan",
// "#audiobooks"), and a symbol with the marks and joined characters that belong to it.
#pragma once

#include <cstddef>

#include "text/tagger/TokenizerText.h"

namespace corvanel::tagger::tokenizer {

/// Where the token ends that starts at p with `g`, a character that is neither a letter nor a
/// digit, inside the chunk of non-space text [chunkBegin, end).
std::size_t punctuationEnd(const CutText& t, std::size_t p, std::size_t chunkBegin, std::size_t end, Glyph g);

}  // namespace corvanel::tagger::tokenizer
