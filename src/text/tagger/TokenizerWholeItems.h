// What stays one token whatever it holds: web addresses, e-mail addresses, file names and
// emoticons.
#pragma once

#include <cstddef>

#include "text/tagger/TokenizerText.h"
#include "text/tagger/TokenizerWords.h"

namespace corvanel::tagger::tokenizer {

/// Where the web address at p ends, which starts with a scheme or "www." and a letter or digit;
/// 0 when there is none.
std::size_t schemedUrlEnd(const CutText& t, std::size_t p, std::size_t end);

/// Where the web address at p ends, 0 when there is none. Asked of every word: its first letter
/// answers for most.
inline std::size_t urlEnd(const CutText& t, std::size_t p, std::size_t end) {
  const unsigned char first = ascii::toLower(t[p]);
  if (first != 'h' && first != 'f' && first != 'm' && first != 'w') return 0;
  return schemedUrlEnd(t, p, end);
}

/// Where the e-mail address at p ends, 0 when there is none.
std::size_t emailEnd(const CutText& t, std::size_t p, std::size_t end);

/// Where a file name extension standing alone at p, a dot, ends (".doc"); 0 when there is none.
std::size_t extensionEnd(const CutText& t, std::size_t p, std::size_t end);

/// Emoticons from a list of them, as written.
std::size_t listedEmoticonEnd(const CutText& t, std::size_t p, std::size_t end);

/// Where the emoticon at p ends, 0 when there is none. Asked of every symbol: its first byte
/// answers for most.
inline std::size_t emoticonEnd(const CutText& t, std::size_t p, std::size_t end) {
  if (!kEmoticonStarts.contains(t[p])) return 0;
  return listedEmoticonEnd(t, p, end);
}

/// File names with an extension and characters that would cut a word elsewhere:
/// "ld2d-#69366-1.DOC", "Get-A-Free-House.com". A run of such characters that holds no file name is
/// remembered, so that each is looked at once however many words it has: one object serves one
/// text, read from its start.
class FileNames {
 public:
  /// Where the file name at p ends, 0 when there is none.
  std::size_t nameEnd(const CutText& t, std::size_t p, std::size_t end);

 private:
  std::size_t noFileNameBefore_ = 0;  // the end of the last run that holds no file name
};

}  // namespace corvanel::tagger::tokenizer
