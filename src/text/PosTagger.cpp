// TextProcessing::posTagger and the "pos" feature kind, over the compiled-in English tagger.
#include <corvanel/TextProcessing.h>

#include "text/Features.h"
#include "text/tagger/Tagger.h"

namespace corvanel {

std::vector<TaggedWord> TextProcessing::posTagger(std::string_view text) {
  const std::vector<tagger::TaggedSpan> spans = tagger::tag(text);
  std::vector<TaggedWord> words;
  words.reserve(spans.size());
  for (const tagger::TaggedSpan& span : spans) {
    TaggedWord& word = words.emplace_back();
    word.word = text.substr(span.begin, span.end - span.begin);
    if (!span.tag.empty()) word.tag.emplace(span.tag);
  }
  return words;
}

namespace features {

void appendWordTags(std::string_view text, TokenList& out) {
  for (const tagger::TaggedSpan& span : tagger::tag(text)) {
    const std::string_view word = text.substr(span.begin, span.end - span.begin);
    std::string& feature = out.emplace_back();
    feature.reserve(word.size() + 1 + span.tag.size());
    feature.append(word).append(1, '-').append(span.tag);
  }
}

}  // namespace features
}  // namespace corvanel
