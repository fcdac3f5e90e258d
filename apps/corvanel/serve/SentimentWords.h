// The features that the built-in sentiment models are trained on and scored with.
#pragma once

#include <corvanel/Types.h>

#include <string_view>

namespace corvanel::serve {

/// The name that a model's metadata gives under "featurizer" for these features.
inline constexpr std::string_view kSentimentWordsFeaturizer = "sentiment-words-1";

/// Lower-cased words (ASCII letters lowered, other bytes kept), with a "NOT_" prefix on the
/// words that follow a negation ("not", "never", "didn't", ...) up to the end of the clause (a
/// comma, full stop, "!", "?", ";", ":" or "but"), then the pairs of neighbouring words of each
/// clause joined by "_". Prefix and pairs cannot be mistaken for words, which are lower-case and
/// hold no "_". A piece of text between
/// spaces made only of symbols ("<3", ":-)") is one word; "!" counts as one.
///
///     sentimentFeatures("Not good, but fun!");
///     // {"not", "NOT_good", "but", "fun", "!", "not_good", "but_fun"}
///
/// The result never holds ASCII whitespace, so a feature list joined by spaces splits back.
TokenList sentimentFeatures(std::string_view text);

}  // namespace corvanel::serve
