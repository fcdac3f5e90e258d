#include <corvanel/FeaturesVector.h>

#include "text/FeatureKinds.h"

namespace corvanel {

namespace {

// Appends the features of one kind; a name that is not a kind appends nothing.
void appendKind(std::string_view kind, std::string_view text, TokenList& out) {
  if (kind == "bigrams") {
    features::appendBigrams(text, out);
  } else if (kind == "trigrams") {
    features::appendTrigrams(text, out);
  } else if (kind == "tokens") {
    features::appendTokens(text, out);
  } else if (kind == "pos") {
    features::appendWordTags(text, out);
  }
}

}  // namespace

FeaturesVector::FeaturesVector() : features_(std::make_shared<TokenList>()) {}

void FeaturesVector::appendFeatures(std::string_view text, const std::vector<std::string>& kinds) {
  auto list = std::make_shared<TokenList>();
  for (const std::string& kind : kinds) appendKind(kind, text, *list);
  features_ = std::move(list);
}

}  // namespace corvanel
