#include "text/Unicode.h"

#include <unicode/uchar.h>

#include "common/Ascii.h"
#include "common/Utf8.h"

namespace corvanel::unicode {

namespace {

unsigned char byteAt(std::string_view text, std::size_t i) { return static_cast<unsigned char>(text[i]); }

constexpr Char kBad{kBadByte, 1};

}  // namespace

Char decodeAt(std::string_view text, std::size_t at) {
  const unsigned char lead = byteAt(text, at);
  if (lead < 0x80) return {lead, 1};
  const utf8::LeadRule rule = utf8::ruleFor(lead);
  if (rule.length == 0 || text.size() - at < rule.length) return kBad;
  const unsigned char second = byteAt(text, at + 1);
  if (second < rule.secondLow || second > rule.secondHigh) return kBad;
  char32_t value = lead & (0xFF >> (rule.length + 1));
  value = (value << 6) | (second & 0x3F);
  for (std::size_t i = 2; i < rule.length; ++i) {
    const unsigned char next = byteAt(text, at + i);
    if (!isContinuation(next)) return kBad;
    value = (value << 6) | (next & 0x3F);
  }
  return {value, rule.length};
}

Char decodeBefore(std::string_view text, std::size_t end) {
  const unsigned char last = byteAt(text, end - 1);
  if (last < 0x80) return {last, 1};
  if (!isContinuation(last)) return kBad;  // a lead byte with nothing after it
  // A forward decode starts a character at every byte that is not a continuation byte, and a
  // well-formed sequence holds no such byte after its lead; so the last character is either the
  // sequence that starts at the nearest earlier non-continuation byte and ends exactly at `end`,
  // or the last byte alone.
  const std::size_t lowest = end >= 4 ? end - 4 : 0;
  for (std::size_t start = end - 1; start > lowest;) {
    --start;
    if (isContinuation(byteAt(text, start))) continue;
    const Char c = decodeAt(text.substr(0, end), start);
    return c.value != kBadByte && start + c.length == end ? c : kBad;
  }
  return kBad;
}

bool isLetter(char32_t c) {
  if (c < 0x80) return ascii::isLetter(static_cast<unsigned char>(c));
  if (c == kBadByte) return false;
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

bool isWhitespace(char32_t c) {
  if (c < 0x80) return ascii::isWhitespace(static_cast<unsigned char>(c));
  if (c == kBadByte) return false;
  if (c == 0x85) return true;
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_Z_MASK) != 0;
}

bool isPunctuation(char32_t c) {
  if (c == kBadByte) return false;
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_P_MASK) != 0;
}

bool isOnlyPunctuation(std::string_view text) {
  // Nearly every token a tagger sees starts with a letter or a digit: one byte answers for them.
  if (text.empty() || ascii::isAlnum(static_cast<unsigned char>(text[0]))) return false;
  for (std::size_t at = 0; at < text.size();) {
    const Char c = decodeAt(text, at);
    if (!isPunctuation(c.value)) return false;
    at += c.length;
  }
  return true;
}

}  // namespace corvanel::unicode
