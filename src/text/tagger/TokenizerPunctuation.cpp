#include "text/tagger/TokenizerPunctuation.h"

#include "text/tagger/TokenizerClitics.h"
#include "text/tagger/TokenizerWholeItems.h"
#include "text/tagger/TokenizerWordScan.h"
#include "text/tagger/TokenizerWords.h"

namespace corvanel::tagger::tokenizer {
namespace {

// A run of full stops, or of question and exclamation marks with at most one full stop: "...",
// "?!", ".?", "!!" but "...|?".
std::size_t stopsEnd(const CutText& t, std::size_t p, std::size_t end) {
  std::size_t q = p + 1;
  if (t[p] == '.' && t.byteAt(q, end) == '.') {
    while (t.byteAt(q, end) == '.') ++q;
    return q;
  }
  while (t.byteAt(q, end) == '!' || t.byteAt(q, end) == '?') ++q;
  if (t[p] != '.' && t.byteAt(q, end) == '.' && t.byteAt(q + 1, end) != '.') ++q;
  return q;
}

// Dashes and rules, "--", "==----", and arrows drawn with them: "->", "<==".
std::size_t arrowEnd(const CutText& t, std::size_t p, std::size_t end) {
  std::size_t q = t[p] == '<' ? p + 1 : p;
  while (t.byteAt(q, end) == '-' || t.byteAt(q, end) == '=') ++q;
  if (t[p] != '<' && t.byteAt(q, end) == '>') ++q;
  return q;
}

// The run of the byte at p repeated.
std::size_t repeatedEnd(const CutText& t, std::size_t p, std::size_t end) {
  std::size_t q = p + 1;
  while (t.byteAt(q, end) == t[p]) ++q;
  return q;
}

// A word that a symbol starts: "+852", a mention "@Ryan", a tag "#audiobooks"; 0 when there is
// none at p.
std::size_t markedWordEnd(const CutText& t, std::size_t p, std::size_t end) {
  const unsigned char c = t[p], next = t.byteAt(p + 1, end);
  const bool marked = (c == '+' && ascii::isDigit(next)) || ((c == '@' || c == '#') && ascii::isLetter(next));
  return marked ? scanCore(t, p + 1, end).end : 0;
}

// One symbol with the marks, selectors and joined characters that belong to it.
//
// A run of bytes that are not UTF-8 is one symbol, with the marks among and after them. Such
// bytes mostly come from text in another encoding or from binary data, and each of them cut
// apart would be a token that the tagger reports: a megabyte of them would cost as much as a
// million words. As one token the run costs what a word of its length costs, as a run of letters
// without spaces does or a repeated "***". It starts and ends where a lone bad byte would, so
// the letters and valid symbols beside it are cut the same either way.
std::size_t symbolEnd(const CutText& t, std::size_t p, std::size_t end, Glyph g) {
  std::size_t q = p + g.size;
  while (q < end) {
    const Glyph next = t.glyphAt(q);
    if (g.kind == Kind::Bad && next.kind == Kind::Bad) {
      q += next.size;
      continue;
    }
    if (next.kind != Kind::Mark) break;
    const bool zwj = next.size == 3 && t.slice(q, q + 3) == "\u200D";
    q += next.size;
    if (zwj && q < end) q += t.glyphAt(q).size;
  }
  return q;
}

// The token at a full stop, question or exclamation mark.
std::size_t stopEnd(const CutText& t, std::size_t p, std::size_t end, bool wordStart) {
  if (t[p] == '.' && wordStart)
    if (const std::size_t r = extensionEnd(t, p, end)) return r;
  return stopsEnd(t, p, end);
}

}  // namespace

std::size_t punctuationEnd(const CutText& t, std::size_t p, std::size_t chunkBegin, std::size_t end,
                           Glyph g) {
  if (const std::size_t a = t.apostropheAt(p, end)) return apostropheEnd(t, p, a, chunkBegin, end);
  if (t.curlyQuoteAt(p, end) && t.curlyQuoteAt(p + 3, end)) return p + 6;  // ‘’ as a quote
  const unsigned char c = t[p];
  const bool wordStart = !t.alnumBefore(p, chunkBegin);
  if (c == '.' || c == '!' || c == '?') return stopEnd(t, p, end, wordStart);
  if (wordStart)
    if (const std::size_t w = markedWordEnd(t, p, end)) return w;
  const unsigned char next = t.byteAt(p + 1, end);
  if (c == '-' || c == '=' || (c == '<' && (next == '-' || next == '='))) return arrowEnd(t, p, end);
  if (kRuns.contains(c)) return repeatedEnd(t, p, end);
  return symbolEnd(t, p, end, g);
}

}  // namespace corvanel::tagger::tokenizer
