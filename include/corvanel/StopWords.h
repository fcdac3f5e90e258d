// The table of English stop words.
#pragma once

#include <corvanel/Export.h>
#include <corvanel/Types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvanel {

/// Stop word → 1. Only membership is ever asked of it; the values carry no meaning.
using StopWordTable = std::unordered_map<std::string, std::int32_t, StringHash, std::equal_to<>>;

/// Holds the table of 174 English stop words: lower-case ASCII, contractions written with the
/// ASCII apostrophe U+0027 ("don't"), every value the 32-bit integer 1.
///
///     corvanel::StopWords words;
///     words.stopwords()->contains("the");        // true
///     words.stopwords()->contains("The");        // false: comparison is exact
///     words.stopwords()->contains("don\u2019t");  // false: typographic apostrophe
///
/// Each object builds a table of its own, so changing one object's table changes no other, and
/// none of them changes what `TextProcessing::removeStopwords` removes: that operation always
/// uses the 174 words.
///
/// The property is shared, not copied: the getter hands out the table itself and the setter
/// stores the pointer it is given (null reads as an empty table). An object serves one thread
/// at a time.
class CORVANEL_API StopWords {
 public:
  /// A new object whose table holds the 174 words.
  StopWords();

  /// The 174 words in their canonical order (ascending by character code).
  static const std::vector<std::string>& words();

  const std::shared_ptr<StopWordTable>& stopwords() const { return stopwords_; }
  void setStopwords(std::shared_ptr<StopWordTable> value) { stopwords_ = std::move(value); }

 private:
  std::shared_ptr<StopWordTable> stopwords_;
};

}  // namespace corvanel
