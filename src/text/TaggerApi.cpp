// corvanel::Tagger, over the compiled-in English tagger.
#include <corvanel/Tagger.h>

#include "common/ThreadPool.h"
#include "text/tagger/Tagger.h"

namespace corvanel {
namespace {

std::vector<TaggedToken> tokensOf(std::string_view text) {
  std::vector<TaggedToken> out;
  // The span count is unknown until tagging ends, so the room is estimated from the text's byte
  // count.
  out.reserve(tagger::expectedSpans(text.size()));
  // Spans arrive a batch at a time; appending keeps them in the order they are handed over.
  tagger::tag(text, [&](std::span<const tagger::TaggedSpan> spans) {
    for (const tagger::TaggedSpan& s : spans) out.push_back({s.begin, s.end, s.tag, s.confidence});
  });
  tagger::trimExpected(out);
  return out;
}

}  // namespace

std::vector<TaggedToken> Tagger::tag(std::string_view text) { return tokensOf(text); }

std::vector<std::vector<TaggedToken>> Tagger::tagMany(std::span<const std::string_view> texts,
                                                      unsigned threads) {
  // Sized before the loop, so that each task assigns only its own element: no lock is needed, and
  // result k belongs to text k whichever finishes first.
  std::vector<std::vector<TaggedToken>> out(texts.size());
  ThreadPool::shared().forEach(texts.size(), threads, 1, [&](std::size_t k) { out[k] = tokensOf(texts[k]); });
  return out;
}

}  // namespace corvanel
