/*
 * Fills each object's own table, and one list common to all callers, from the same constant word
 * array.
 */
#include <corvanel/StopWords.h>

#include <string_view>

#include "text/StopWordSet.h"

namespace corvanel {

StopWords::StopWords() : stopwords_(std::make_shared<StopWordTable>()) {
  stopwords_->reserve(stopwords::kWords.size());
  for (std::string_view word : stopwords::kWords) stopwords_->emplace(word, 1);
}

const std::vector<std::string>& StopWords::words() {
  // Built once, on the first call, even when threads race to it.
  static const std::vector<std::string> list(stopwords::kWords.begin(), stopwords::kWords.end());
  return list;
}

}  // namespace corvanel
