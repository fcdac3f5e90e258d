#include "text/tagger/TokenizerWholeItems.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace corvanel::tagger::tokenizer {
namespace {

// The length of the scheme that `rest` starts with, followed by a letter or digit; 0 when none.
std::size_t schemeLength(std::string_view rest) {
  for (const std::string_view scheme : kSchemes) {
    if (startsWithLower(rest, scheme) && scheme.size() < rest.size() &&
        ascii::isAlnum(static_cast<unsigned char>(rest[scheme.size()])))
      return scheme.size();
  }
  return 0;
}

// Where the address in `rest`, from q on, ends: before a character that no address holds, or a
// closing parenthesis opened before it.
std::size_t addressEnd(std::string_view rest, std::size_t q) {
  int depth = 0;  // parentheses opened inside the address
  for (; q < rest.size(); ++q) {
    const auto c = static_cast<unsigned char>(rest[q]);
    if (c >= 0x80 || c == '<' || c == '>' || c == '"' || c == '`' || c == '[' || c == ']') break;
    if (c == '(') ++depth;
    if (c == ')' && depth-- == 0) break;
  }
  // Sentence punctuation after an address is not part of it.
  while (q > 0 && kAfterAddress.contains(static_cast<unsigned char>(rest[q - 1]))) --q;
  return q;
}

// kEmoticons grouped by their first byte, each group in the order of the list: the first of the
// list that matches is the first of its group that does.
struct EmoticonGroups {
  std::array<std::string_view, kEmoticons.size()> emoticons{};
  std::array<std::uint8_t, 129> begin{};  // the group of byte b is [begin[b], begin[b + 1])
};

constexpr EmoticonGroups kEmoticonGroups = [] {
  EmoticonGroups groups;
  std::size_t n = 0;
  for (std::size_t b = 0; b < 128; ++b) {
    groups.begin[b] = static_cast<std::uint8_t>(n);
    for (const std::string_view e : kEmoticons)
      if (static_cast<unsigned char>(e[0]) == b) groups.emoticons[n++] = e;
  }
  groups.begin[128] = static_cast<std::uint8_t>(n);
  return groups;
}();
static_assert(kEmoticonGroups.begin[128] == kEmoticons.size(), "every emoticon starts with an ASCII byte");

// Where the mailbox part of an address at p ends, before the @.
std::size_t mailboxEnd(const CutText& t, std::size_t p, std::size_t end) {
  constexpr std::size_t kMaxLocal = 64;
  std::size_t q = p;
  while (q < end && q - p < kMaxLocal && (ascii::isAlnum(t[q]) || kInMailbox.contains(t[q]))) ++q;
  return q;
}

// Where the domain of an address at q ends, with no dot or hyphen at its end.
std::size_t domainEnd(const CutText& t, std::size_t q, std::size_t end) {
  while (q < end && (ascii::isAlnum(t[q]) || t[q] == '.' || t[q] == '-' || t[q] == '_')) ++q;
  while (t[q - 1] == '.' || t[q - 1] == '-') --q;
  return q;
}

}  // namespace

std::size_t schemedUrlEnd(const CutText& t, std::size_t p, std::size_t end) {
  const std::string_view rest = t.slice(p, end);
  const std::size_t scheme = schemeLength(rest);
  return scheme == 0 ? 0 : p + addressEnd(rest, scheme);
}

std::size_t emailEnd(const CutText& t, std::size_t p, std::size_t end) {
  const std::size_t q = mailboxEnd(t, p, end);
  if (t.byteAt(q, end) != '@' || !ascii::isAlnum(t.byteAt(q + 1, end))) return 0;
  return domainEnd(t, q + 1, end);
}

std::size_t extensionEnd(const CutText& t, std::size_t p, std::size_t end) {
  const std::size_t r = t.asciiLettersEnd(p + 1, end);
  return r > p + 1 && !isAlnum(t.kindAt(r, end)) && isListed(kExtensions, t.slice(p + 1, r)) ? r : 0;
}

std::size_t listedEmoticonEnd(const CutText& t, std::size_t p, std::size_t end) {
  const std::string_view rest = t.slice(p, end);
  const unsigned char first = t[p];
  if (first >= 128) return 0;
  for (std::size_t k = kEmoticonGroups.begin[first]; k < kEmoticonGroups.begin[first + 1]; ++k) {
    const std::string_view e = kEmoticonGroups.emoticons[k];
    if (rest.starts_with(e) && !isAlnum(t.kindAt(p + e.size(), end))) return p + e.size();
  }
  return 0;
}

std::size_t FileNames::nameEnd(const CutText& t, std::size_t p, std::size_t end) {
  constexpr std::size_t kMaxName = 64;
  if (p < noFileNameBefore_) return 0;
  std::size_t q = p;
  while (q < end && (ascii::isAlnum(t[q]) || kInFileName.contains(t[q]))) ++q;
  const std::size_t run = q;
  while (q > p && kAfterFileName.contains(t[q - 1])) --q;
  const std::size_t dot = t.slice(p, q).rfind('.');
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : t.slice(p + dot + 1, q);
  const bool named = !isAlnum(t.kindAt(run, end)) && run - p <= kMaxName && dot != 0 &&
                     (isListed(kExtensions, extension) || isListed(kSiteEndings, extension));
  if (named) return q;
  noFileNameBefore_ = run;
  return 0;
}

}  // namespace corvanel::tagger::tokenizer
