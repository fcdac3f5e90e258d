// TextProcessing::posTagger, over the compiled-in English tagger.
#include <corvanel/TextProcessing.h>

#include "text/PieceRoom.h"
#include "text/tagger/Tagger.h"

namespace corvanel {

std::vector<TaggedWord> TextProcessing::posTagger(std::string_view text) {
  // Taken a piece at a time, so that nothing but the result grows with the text.
  std::vector<TaggedWord> words;
  tagger::tag(text, [&](std::span<const tagger::TaggedSpan> spans) {
    pieces::makeRoom(words, spans, words.size(), text.size());
    for (const tagger::TaggedSpan& span : spans) {
      TaggedWord& word = words.emplace_back();
      word.word = tagger::textOf(text, span);
      if (!span.tag.empty()) word.tag.emplace(span.tag);
    }
  });
  return words;
}

}  // namespace corvanel
