// The feature kinds as appenders onto one list, shared by TextProcessing and FeaturesVector so
// that building a feature list makes no intermediate lists.
#pragma once

#include <corvanel/CountedSet.h>

#include <string_view>

namespace corvanel::features {

/// Appends the bigrams of `text` (TextProcessing::bigrams).
void appendBigrams(std::string_view text, TokenList& out);

/// Appends the trigrams of `text` (TextProcessing::trigrams).
void appendTrigrams(std::string_view text, TokenList& out);

/// Appends the pieces of removePunctuations(removeStopwords(text)), computed in one pass.
void appendTokens(std::string_view text, TokenList& out);

/// Appends word + "-" + tag for every tagged word of TextProcessing::posTagger(text).
void appendWordTags(std::string_view text, TokenList& out);

}  // namespace corvanel::features
