// The training sentences in the form the trainer learns from, and the classes and labels it
// learns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../common/Corpus.h"
#include "text/tagger/Features.h"

namespace corvanel::tools {

/// The treebank's universal part-of-speech tags, in the order of the model's classes.
inline const std::vector<std::string> kUpos = {"ADJ",   "ADP",   "ADV", "AUX",  "CCONJ", "DET",
                                               "INTJ",  "NOUN",  "NUM", "PART", "PRON",  "PROPN",
                                               "PUNCT", "SCONJ", "SYM", "VERB", "X"};
/// The IOB2 labels of the three name types, in the order of the name model's classes.
inline const std::vector<std::string> kLabels = {"O", "B-PER", "I-PER", "B-LOC", "I-LOC", "B-ORG", "I-ORG"};

/// The class names of the section that holds both passes: the tags of the first, then of the
/// second.
std::vector<std::string> bothPassClasses();

/// A sentence ready for training: token descriptions, gold classes and labels, the classes the
/// lexicon fixes.
struct Prepared {
  std::vector<tagger::TokenInfo> tokens;
  std::vector<std::uint8_t> classes;
  std::vector<std::uint8_t> labels;
  std::vector<std::int8_t> fixed;
  bool named = false;
  std::size_t document = 0;  ///< the fold of the sentence's document
};

/// Classes predicted for each training sentence, by sentence: the right context of the second
/// pass, the classes that the names learn from.
using Context = std::vector<std::vector<std::uint8_t>>;

/// The sentences' tokens described, their classes and labels as indices; each sentence is given
/// the fold of its document among `folds`.
std::vector<Prepared> prepareSentences(const std::vector<GoldSentence>& sentences, int folds);

}  // namespace corvanel::tools
