// Feeds arbitrary bytes to the text functions, the feature kinds and the tagger. Beyond the
// sanitizers' own checks, the tagger's words must be pieces of the text, in order, each with a
// tag, and the "pos" feature kind must give one feature per word; the tagger's own tokens must
// lie inside the text in order, hold the same words and tags, and carry a probability.
#include <corvanel/FeaturesVector.h>
#include <corvanel/Tagger.h>
#include <corvanel/TextProcessing.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using corvanel::TextProcessing;

void checkTagger(std::string_view text) {
  const auto words = TextProcessing::posTagger(text);
  std::size_t from = 0;
  for (const auto& word : words) {
    const std::size_t at = text.find(word.word, from);
    if (word.word.empty() || at == std::string_view::npos || !word.tag || word.tag->empty()) std::abort();
    from = at + word.word.size();
  }
  corvanel::FeaturesVector features;
  features.appendFeatures(text, {"pos"});
  if (features.features()->size() != words.size()) std::abort();

  const auto tokens = corvanel::Tagger::tag(text);
  if (tokens.size() != words.size()) std::abort();
  std::size_t end = 0;
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const corvanel::TaggedToken& t = tokens[k];
    if (t.begin < end || t.end <= t.begin || t.end > text.size()) std::abort();
    if (text.substr(t.begin, t.end - t.begin) != words[k].word || t.tag != *words[k].tag) std::abort();
    if (!(t.confidence >= 0 && t.confidence <= 1)) std::abort();
    end = t.end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TextProcessing::strip(text);
  TextProcessing::removeStopwords(text);
  TextProcessing::removePunctuations(text);
  TextProcessing::bigrams(text);
  TextProcessing::trigrams(text);
  TextProcessing::getDiceScore(text.substr(0, size / 2), text.substr(size / 2));
  corvanel::FeaturesVector features;
  features.appendFeatures(text, {"tokens", "bigrams", "trigrams", "unknown"});
  checkTagger(text);
  return 0;
}
