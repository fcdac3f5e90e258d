#include "text/tagger/TokenizerNumbers.h"

#include <algorithm>
#include <string_view>

#include "text/tagger/TokenizerWords.h"

namespace corvanel::tagger::tokenizer {
namespace {

// The value of a run of ASCII digits; anything longer than four digits counts as 10000.
int digitsValue(std::string_view digits) {
  if (digits.size() > 4) return 10000;
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// Groups of digits joined by `separator` after the first: how many groups in all, where the
// second starts, where the last ends and how long it is.
struct Groups {
  std::size_t count = 1;
  std::size_t second = 0;
  std::size_t end = 0;
  std::size_t lastSize = 0;
};

// The groups of at most `longest` digits that follow q, each after a `separator`.
Groups groupsAfter(const CutText& t, std::size_t q, std::size_t end, unsigned char separator,
                   std::size_t longest) {
  Groups g;
  g.second = q;
  g.end = q;
  while (t.byteAt(g.end, end) == separator && ascii::isDigit(t.byteAt(g.end + 1, end))) {
    const std::size_t s = t.asciiDigitsEnd(g.end + 1, end);
    if (s - g.end - 1 > longest) break;
    if (g.count == 1) g.second = g.end + 1;
    g.lastSize = s - g.end - 1;
    g.end = s;
    ++g.count;
  }
  return g;
}

// A month and day ("9/11") or a month and year ("11/2004"), not both of one digit.
bool isDate(const CutText& t, std::size_t p, std::size_t q, const Groups& g) {
  const std::size_t monthDigits = q - p, dayDigits = g.end - g.second;
  const int month = digitsValue(t.slice(p, q));
  const int day = digitsValue(t.slice(g.second, g.end));
  const bool date = monthDigits <= 2 && month >= 1 && month <= 12 &&
                    ((dayDigits <= 2 && day >= 1 && day <= 31) || dayDigits == 4);
  return date && (monthDigits > 1 || dayDigits > 1);
}

}  // namespace

bool numberKeepsLetters(const CutText& t, std::size_t q, std::size_t end) {
  const std::size_t r = t.asciiLettersEnd(q, end);
  if (r == q) return false;
  if (ascii::isDigit(t.byteAt(r, end))) return true;
  if (isAlnum(t.kindAt(r, end))) return false;
  const std::string_view letters = t.slice(q, r);
  if (isListed(kOrdinals, letters)) return true;
  return std::all_of(letters.begin(), letters.end(), [](char c) { return ascii::isUpper(c); }) &&
         !isListed(kUnits, letters);
}

std::size_t hyphenatedNumberEnd(const CutText& t, std::size_t group, std::size_t q, std::size_t end) {
  constexpr std::size_t kMaxGroup = 6;
  const Groups g = groupsAfter(t, q, end, '-', kMaxGroup);
  const std::size_t first = q - group;
  if (g.count >= 3 || (g.count == 2 && g.lastSize == 4 && first != 4 && first <= 5)) return g.end;
  return 0;
}

std::size_t slashedNumberEnd(const CutText& t, std::size_t p, std::size_t q, std::size_t end) {
  constexpr std::size_t kMaxGroup = 4;
  const Groups g = groupsAfter(t, q, end, '/', kMaxGroup);
  if (g.count >= 3) return g.end;
  if (g.count != 2) return 0;
  if (t.byteAt(g.end, end) == '-')
    if (const std::size_t phone = hyphenatedNumberEnd(t, g.second, g.end, end)) return phone;
  return isDate(t, p, q, g) ? g.end : 0;
}

}  // namespace corvanel::tagger::tokenizer
