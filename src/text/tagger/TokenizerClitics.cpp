#include "text/tagger/TokenizerClitics.h"

#include <string_view>

#include "text/tagger/TokenizerWords.h"

namespace corvanel::tagger::tokenizer {
namespace {

// Whether the apostrophe's tail `tail` after the head `head` is a clitic: "n't" when the head
// ends in an n, "'ll" but after "ya" or "y", any of kClitics but "'s" after a digit ("1950's").
std::optional<std::size_t> cliticIn(std::string_view head, std::string_view tail, std::size_t apostrophe) {
  if (equalsLower(tail, "t")) {
    if (!head.empty() && ascii::toLower(static_cast<unsigned char>(head.back())) == 'n')
      return apostrophe - 1;
    return std::nullopt;
  }
  if (equalsLower(tail, "ll") && (equalsLower(head, "ya") || equalsLower(head, "y"))) return std::nullopt;
  for (const std::string_view clitic : kClitics) {
    if (!equalsLower(tail, clitic)) continue;
    // A decade keeps its "'s" ("1950's").
    if (clitic == "s" && ascii::isDigit(static_cast<unsigned char>(head.back()))) return std::nullopt;
    return apostrophe;
  }
  return std::nullopt;
}

// The end of a year or decade written with an apostrophe, '07 or '90s, whose digits start at q;
// 0 when there is none.
std::size_t yearEnd(const CutText& t, std::size_t q, std::size_t end) {
  if (t.asciiDigitsEnd(q, end) != q + 2) return 0;
  std::size_t r = q + 2;
  if (ascii::toLower(t.byteAt(r, end)) == 's') ++r;
  return isAlnum(t.kindAt(r, end)) ? 0 : r;
}

// The end of a clitic standing alone whose letters start at q ("Bout 's"); 0 when there is none.
std::size_t loneCliticEnd(const CutText& t, std::size_t q, std::size_t end) {
  const std::size_t r = t.asciiLettersEnd(q, end);
  if (r == q || isAlnum(t.kindAt(r, end))) return 0;
  const std::string_view tail = t.slice(q, r);
  return !equalsLower(tail, "ma") && isListed(kClitics, tail) ? r : 0;
}

}  // namespace

std::optional<std::size_t> cliticAfterApostrophe(const CutText& t, std::size_t p, const Core& core) {
  const std::size_t after = core.apostrophe + core.apostropheSize;
  return cliticIn(t.slice(p, core.apostrophe), t.slice(after, core.end), core.apostrophe);
}

bool isCliticMa(const CutText& t, std::size_t begin, std::size_t end) {
  return equalsLower(t.slice(begin, end), "ma");
}

bool wordAfterShowsItIs(const CutText& t, std::size_t q) { return t.nextWordIn(kAfterItIs, q); }

std::size_t apostropheEnd(const CutText& t, std::size_t p, std::size_t a, std::size_t chunkBegin,
                          std::size_t end) {
  if (t[p] == '\'' && t.byteAt(p + 1, end) == '\'') return p + 2;  // '' as a quote
  if (a == 3 && t.curlyQuoteAt(p + 3, end)) return p + 6;          // ’’
  if (t[p] == '`' && t.byteAt(p + 1, end) == '`') return p + 2;
  const std::size_t q = p + a;
  if (t.alnumBefore(p, chunkBegin)) return q;
  if (const std::size_t r = yearEnd(t, q, end)) return r;
  if (const std::size_t r = loneCliticEnd(t, q, end)) return r;
  return q;
}

}  // namespace corvanel::tagger::tokenizer
