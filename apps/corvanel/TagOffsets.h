// Where the tagger's words lie in the text it tagged.
#pragma once

#include <corvanel/TextProcessing.h>

#include <cstddef>
#include <string_view>
#include <vector>

namespace corvanel::cli {

/// A tagged word and its byte offsets: text.substr(begin, end - begin) is the word.
struct PlacedWord {
  std::string_view word;  // into the text
  std::string_view tag;   // into the tagger's result
  std::size_t begin;
  std::size_t end;
};

/// Every word TextProcessing::posTagger gives for `text`, with its offsets. The tagger reports
/// exact substrings in text order, so each word is found at or after the end of the one before.
/// `tagged` owns the tags the result points into.
std::vector<PlacedWord> placeTaggedWords(std::string_view text, const std::vector<TaggedWord>& tagged);

}  // namespace corvanel::cli
