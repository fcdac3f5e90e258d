// The feature kinds a model is trained on and the features of a text.
#pragma once

#include <corvanel/Model.h>
#include <corvanel/Types.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::cli {

class Progress;

/// The kinds `train` and `cross-validate` use without --features: the set that gives the best
/// cross-validated accuracy on English sentence polarity (bench/README.md).
inline constexpr std::string_view kDefaultFeatureKinds = "tokens,bigrams,pos";

/// The feature kinds FeaturesVector knows.
inline constexpr std::string_view kKnownFeatureKinds[] = {"tokens", "bigrams", "trigrams", "pos"};

/// The kinds of a comma-separated list, in order ("tokens,bigrams"). Returns an empty list and
/// sets `error` for an empty list, an empty item or an unknown kind.
std::vector<std::string> parseFeatureKinds(std::string_view list, std::string& error);

/// "tokens,bigrams".
std::string joinFeatureKinds(const std::vector<std::string>& kinds);

/// The features of `text` for `kinds`, as FeaturesVector::appendFeatures gives them.
TokenList featurize(std::string_view text, const std::vector<std::string>& kinds);

/// The features of every text, in order, on `threads` threads; advances `progress` by one a text.
std::vector<TokenList> featurizeAll(std::span<const std::string_view> texts,
                                    const std::vector<std::string>& kinds, unsigned threads,
                                    Progress& progress);

/// The k best predictions of `model` for the features of every text, in order, on `threads`
/// threads; advances `progress` by one a text. Each text is featurized just before it is scored,
/// while its features are still in the cache.
std::vector<std::vector<Prediction>> predictAll(const Model& model, std::span<const std::string_view> texts,
                                                const std::vector<std::string>& kinds, std::size_t k,
                                                Method method, unsigned threads, Progress& progress);

}  // namespace corvanel::cli
