/*
 * Finds tagged words in their text by searching forward from the end of the previous match.
 */
#include "TagOffsets.h"

namespace corvanel::cli {

std::vector<PlacedWord> placeTaggedWords(std::string_view text, const std::vector<TaggedWord>& tagged) {
  std::vector<PlacedWord> placed;
  placed.reserve(tagged.size());
  std::size_t from = 0;
  for (const TaggedWord& word : tagged) {
    std::size_t begin = text.find(word.word, from);
    if (begin == std::string_view::npos) begin = from;  // cannot happen: the words are substrings
    const std::size_t end = std::min(text.size(), begin + word.word.size());
    placed.push_back({text.substr(begin, end - begin),
                      word.tag ? std::string_view(*word.tag) : std::string_view(), begin, end});
    // Moving on keeps repeats apart: in "the cat the" the second "the" is sought from 7 and found
    // at 8, not 0.
    from = end;
  }
  return placed;
}

}  // namespace corvanel::cli
