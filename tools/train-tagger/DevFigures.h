// The written model's figures on held-out sentences, on the treebank's own tokens: what the
// trainer prints last, to tell one model from another without building the library anew.
#pragma once

#include <span>
#include <string>

namespace corvanel::tools {

/// Scores the model `bytes` on a treebank and its name annotations (`names` may be empty) and
/// prints the figures; false when either cannot be read. TRAIN_TAGGER_CONFUSIONS in the
/// environment adds the commonest errors, TRAIN_TAGGER_BEAMS the names at other beam widths.
bool printDevFigures(std::span<const unsigned char> bytes, const std::string& treebank,
                     const std::string& names);

}  // namespace corvanel::tools
