// The lexicon: what the training data says of each spelling and lowered form. The model keeps
// the whole data's; each training token is given what the other folds' data says, as a sentence
// the model never saw gets it at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "TrainOptions.h"
#include "TrainingData.h"
#include "text/tagger/TaggerModel.h"

namespace corvanel::tools {

/// Key (TokenInfo::exact, or Lexicon::lowerKey of TokenInfo::lower) → entry, sorted by key.
using LexiconEntries = std::vector<std::pair<std::uint64_t, tagger::LexiconEntry>>;

struct TrainedLexicon {
  LexiconEntries entries;      ///< the lexicon of the whole training data
  std::size_t fixedWords = 0;  ///< entries that fix a word to one class
};

/// Counts the lexicon of `data` and fills in every training token's lexicon fields and fixed
/// class (Prepared::fixed) through the tagger's own look-up: classes from the data outside the
/// sentence's fold, name labels from the data outside its document's fold.
TrainedLexicon buildLexicon(std::vector<Prepared>& data, const TrainOptions& options);

}  // namespace corvanel::tools
