#include "text/tagger/TokenizerWordScan.h"

#include "text/tagger/TokenizerAbbreviations.h"
#include "text/tagger/TokenizerNumbers.h"
#include "text/tagger/TokenizerWords.h"

namespace corvanel::tagger::tokenizer {
namespace {

// Only the first part of a word can be a prefix; equalsLower fails on anything but its letters.
bool isHyphenPrefix(const CutText& t, std::size_t p, std::size_t q) {
  return q - p <= kLongestHyphenPrefix && isListed(kHyphenPrefixes, t.slice(p, q));
}

// Bytes of a connector at q that joins the word [p, q) to what follows, 0 when the word ends at q.
std::size_t connectorAt(const CutText& t, std::size_t p, std::size_t q, std::size_t end) {
  if (q >= end || q == p) return 0;
  const unsigned char c = t[q];
  const unsigned char prev = t[q - 1];
  const unsigned char next = t.byteAt(q + 1, end);
  switch (c) {
    case '.':
      return isAlnum(t.kindAt(q + 1, end)) ? 1 : 0;
    case ',':  // "2,000", and the decimal comma of "3,40"
    case ':':  // "3:29"
      return ascii::isDigit(prev) && ascii::isDigit(next) ? 1 : 0;
    case '&':  // "AT&T", "p&l"
      return ascii::isLetter(prev) && ascii::isLetter(next) ? 1 : 0;
    case '$':  // "US$", "co$t"
      return ascii::isLetter(prev) ? 1 : 0;
    case '_':
      return isAlnum(t.kindAt(q + 1, end)) ? 1 : 0;
    case '-':
      return isHyphenPrefix(t, p, q) && isAlnum(t.kindAt(q + 1, end)) ? 1 : 0;
    default:
      break;
  }
  // "Shi'ite", "don't", "Bush's", "1950's"; not a closing quote or a plural possessive.
  if (const std::size_t a = t.apostropheAt(q, end); a != 0 && t.kindAt(q + a, end) == Kind::Letter) return a;
  return 0;
}

// One scan of a word: runs of letters, digits and marks, and what joins them.
class WordScan {
 public:
  WordScan(const CutText& t, std::size_t p, std::size_t end)
      : t_(t), p_(p), end_(end), q_(p), number_(t.glyphAt(p).kind == Kind::Digit), onlyDigits_(number_) {}

  Core run() {
    while (true) {
      if (!scanRun()) return core_;
      const unsigned char c = t_.byteAt(q_, end_);
      if (onlyDigits_ && (c == '-' || c == '/')) {
        if (!joinNumber(c)) break;
        continue;
      }
      if (c == '.' && dotEndsAbbreviation(t_, p_, q_, end_, core_.plainLetters, initials_)) return keepDot();
      const std::size_t join = connectorAt(t_, p_, q_, end_);
      if (join == 0) break;
      joinAt(c, join);
      if (c == '$' && ascii::isDigit(t_.byteAt(q_, end_))) break;  // "US$|4.5"
    }
    core_.end = q_;
    core_.dottedInitials = initials_ && dots_ > 0;
    return core_;
  }

 private:
  // Takes the run of letters, digits and marks at q_. False when a number ends inside it, before
  // letters that are no part of it (core_ is then whole).
  bool scanRun() {
    Kind last = Kind::Other;
    while (q_ < end_) {
      const Glyph g = t_.glyphAt(q_);
      if (g.kind == Kind::Letter || (g.kind == Kind::Mark && last == Kind::Letter)) {
        if (last == Kind::Digit && number_ && !numberKeepsLetters(t_, q_, end_)) {
          core_.end = q_;
          core_.plainLetters = false;
          return false;
        }
        last = Kind::Letter;
        ++groupLetters_;
        onlyDigits_ = false;
      } else if (g.kind == Kind::Digit || g.kind == Kind::Mark) {
        if (last == Kind::Letter) core_.plainLetters = false;
        last = Kind::Digit;
        initials_ = false;
      } else {
        break;
      }
      q_ += g.size;
    }
    if (number_) core_.plainLetters = false;
    if (groupLetters_ > 2) initials_ = false;
    return true;
  }

  // Joins the groups of a number cut by hyphens or slashes (`c`) that stays whole; false when it
  // is none.
  bool joinNumber(unsigned char c) {
    const std::size_t r =
        c == '-' ? hyphenatedNumberEnd(t_, p_, q_, end_) : slashedNumberEnd(t_, p_, q_, end_);
    if (r == 0) return false;
    q_ = r;
    onlyDigits_ = false;
    initials_ = false;
    return true;
  }

  Core keepDot() {
    core_.end = q_ + 1;
    core_.keepsDot = true;
    return core_;
  }

  // Takes the connector `c` at q_, of `join` bytes.
  void joinAt(unsigned char c, std::size_t join) {
    if (c == '.') {
      ++dots_;
      groupLetters_ = 0;
    } else {
      initials_ = false;
    }
    if (t_.apostropheAt(q_, end_) != 0) {
      core_.apostrophe = q_;
      core_.apostropheSize = join;
    }
    core_.plainLetters = false;
    onlyDigits_ = false;
    q_ += join;
  }

  const CutText& t_;
  const std::size_t p_, end_;
  std::size_t q_;
  const bool number_;
  bool onlyDigits_;
  bool initials_ = true;          // every group so far is one or two letters
  std::size_t groupLetters_ = 0;  // letters in the current dot-separated group
  std::size_t dots_ = 0;
  Core core_;
};

}  // namespace

Core scanCore(const CutText& t, std::size_t p, std::size_t end) { return WordScan(t, p, end).run(); }

}  // namespace corvanel::tagger::tokenizer
