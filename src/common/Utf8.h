// The well-formed UTF-8 byte sequences, shared by the text functions' decoder and the JSON
// reader's check of its input.
#pragma once

#include <cstddef>
#include <string_view>

namespace corvanel::utf8 {

/// What a lead byte allows: the sequence's length (0 when the byte cannot start one) and the
/// range of its second byte; later bytes are plain continuation bytes (0x80 to 0xBF). These are
/// the Unicode standard's well-formed sequences (RFC 3629): no overlong forms, no surrogates,
/// nothing above U+10FFFF.
struct LeadRule {
  std::size_t length;
  unsigned char secondLow;
  unsigned char secondHigh;
};

constexpr LeadRule ruleFor(unsigned char lead) {
  if (lead < 0x80) return {1, 0, 0};
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

/// Whether `b` continues a multi-byte sequence (10xxxxxx).
constexpr bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

/// The length of the well-formed sequence that starts `text`, or 0 when it is not one (or
/// `text` is empty).
constexpr std::size_t sequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  const LeadRule rule = ruleFor(static_cast<unsigned char>(text[0]));
  if (rule.length <= 1 || text.size() < rule.length) return rule.length == 1 ? 1 : 0;
  const auto second = static_cast<unsigned char>(text[1]);
  if (second < rule.secondLow || second > rule.secondHigh) return 0;
  for (std::size_t i = 2; i < rule.length; ++i)
    if (!isContinuation(static_cast<unsigned char>(text[i]))) return 0;
  return rule.length;
}

}  // namespace corvanel::utf8
