// The "WSD-SentiWordNet" classifier: the polarities of the senses that a sentence's words take
// in context, summed, with negation.
#pragma once

#include <memory>
#include <string_view>

#include "SenseLexicon.h"
#include "SentimentClassifier.h"

namespace corvanel::serve {

/// The sum of a text's polarities:
/// - the tagger's lexical class picks each word's part of speech (Noun, Verb, Adjective,
///   Adverb); names are skipped;
/// - the word's sense is the one whose signature shares the most words with the sentence's
///   other words (the most frequent sense when none does), and adds its polarity; a word outside
///   WordNet (":)", "lol") adds its own;
/// - after a negation ("not", "n't", "never", "no", ...) the polarities change sign up to the end
///   of the clause (a comma, full stop, "!", "?", ";", ":" or "but").
float lexiconScore(const SenseLexicon& lexicon, std::string_view text);

/// P(pos) = 1 / (1 + exp(-(scale × score + offset))), fitted on labelled sentences.
struct Calibration {
  float scale = 1.0f;
  float offset = 0.0f;
};

std::unique_ptr<SentimentClassifier> lexiconClassifier(std::shared_ptr<const SenseLexicon> lexicon,
                                                       Calibration calibration);

}  // namespace corvanel::serve
