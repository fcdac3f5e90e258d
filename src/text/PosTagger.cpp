// TextProcessing::posTagger and the "pos" feature kind, over the compiled-in English tagger.
#include <corvanel/TextProcessing.h>

#include <algorithm>

#include "text/Features.h"
#include "text/tagger/Tagger.h"

namespace corvanel {
namespace {

// Makes room in `list` for the `spans` of the next piece; `added` items have come from the text
// so far. The tagger hands its spans over a piece at a time, so the final count is not known, and
// growing by doubling, as push_back does, would leave the list of a long text up to half empty and
// hold it one and a half times over while it moves. Instead the room is made for the rest of the
// text at the rate of the items so far, an eighth more for the rate to vary: a text of one piece,
// such as a sentence, gets its list in one allocation, and a long English text moves its list a
// few times early on and ends nearly full. The rate of a first stretch says little, so until then
// the list at most doubles; and it always grows by an eighth at least, so that however the rate
// changes, the moves stay linear in the count.
template <typename List>
void makeRoom(List& list, std::span<const tagger::TaggedSpan> spans, std::size_t added, std::size_t total) {
  constexpr std::size_t kSample = 4096;  // bytes of text before the rate is trusted
  const std::size_t needed = list.size() + spans.size();
  if (needed <= list.capacity()) return;
  const std::size_t done = spans.back().end;
  const double rest = static_cast<double>(added + spans.size()) * static_cast<double>(total - done) /
                      static_cast<double>(done);
  std::size_t room = needed + std::max(needed / 8, static_cast<std::size_t>(rest * 1.125));
  if (done < kSample) room = std::min(room, 2 * needed);
  list.reserve(room);
}

}  // namespace

std::vector<TaggedWord> TextProcessing::posTagger(std::string_view text) {
  // Taken a piece at a time, so that nothing but the result grows with the text.
  std::vector<TaggedWord> words;
  tagger::tag(text, [&](std::span<const tagger::TaggedSpan> spans) {
    makeRoom(words, spans, words.size(), text.size());
    for (const tagger::TaggedSpan& span : spans) {
      TaggedWord& word = words.emplace_back();
      word.word = text.substr(span.begin, span.end - span.begin);
      if (!span.tag.empty()) word.tag.emplace(span.tag);
    }
  });
  return words;
}

namespace features {

void appendWordTags(std::string_view text, TokenList& out) {
  const std::size_t before = out.size();
  tagger::tag(text, [&](std::span<const tagger::TaggedSpan> spans) {
    makeRoom(out, spans, out.size() - before, text.size());
    for (const tagger::TaggedSpan& span : spans) {
      const std::string_view word = text.substr(span.begin, span.end - span.begin);
      std::string& feature = out.emplace_back();
      feature.reserve(word.size() + 1 + span.tag.size());
      feature.append(word).append(1, '-').append(span.tag);
    }
  });
}

}  // namespace features
}  // namespace corvanel
