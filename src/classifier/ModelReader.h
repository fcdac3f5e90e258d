// Reads the model format in place: the checks that view makes (header, bounds, labels,
// metadata), the full check of fromBytes, and the token table's look-ups with every read
// bounds-checked.
#pragma once

#include <corvanel/Model.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "classifier/ModelFormat.h"
#include "classifier/Probe.h"
#include "classifier/StringHash.h"
#include "common/SixteenBytes.h"

namespace corvanel {

struct LabelEntry {
  std::string_view name;
  std::uint64_t total;     // the sum of the label's counts, modulo 2^64
  std::uint64_t distinct;  // the number of tokens the label holds
  std::uint64_t calls;     // train() calls
};

// What the header and the small sections say, every bound checked against the bytes.
struct ModelLayout {
  std::span<const std::byte> bytes;
  std::uint32_t version = format::kVersion;
  HashKey key;
  std::uint64_t tokenCount = 0;
  std::uint64_t allTotal = 0;
  std::uint32_t longestProbe = 0;
  std::vector<LabelEntry> labels;
  Metadata metadata;
  std::span<const std::byte> tokens;  // the records
  std::span<const std::byte> slots;   // the token table section
};

// The checks of view, in time that does not grow with the vocabulary, and with `checksum` the
// content's checksum too, before anything after the header is read; throws ModelError.
ModelLayout readLayout(std::span<const std::byte> bytes, bool checksum);
// The rest of fromBytes's checks, after readLayout with the checksum: every record and the
// token table.
void verifyContent(const ModelLayout& layout);

// A cursor over one section that checks every read against the section's end.
class ByteReader {
 public:
  ByteReader(std::span<const std::byte> bytes, std::size_t at, const char* section)
      : bytes_(bytes), at_(at), section_(section) {}

  std::uint64_t varint() {
    // Most values of a model are below 128: one byte, one test; most others below 16,384.
    if (at_ < bytes_.size()) {
      const auto first = std::to_integer<std::uint64_t>(bytes_[at_]);
      if (first < 0x80) {
        ++at_;
        return first;
      }
      if (at_ + 1 < bytes_.size()) {
        const auto second = std::to_integer<std::uint64_t>(bytes_[at_ + 1]);
        if (second - 1 < 0x7f) {  // 1 to 127: the last byte, and not a zero that the shortest form omits
          at_ += 2;
          return (first & 0x7f) | second << 7;
        }
      }
    }
    return longVarint();
  }
  std::uint64_t longVarint() {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
      if (at_ >= bytes_.size()) fail("a value runs past the end");
      const auto byte = std::to_integer<std::uint64_t>(bytes_[at_++]);
      if (shift == 63 && byte > 1) fail("a value is too large");
      value |= (byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) {
        if (byte == 0 && shift > 0) fail("a value is not in its shortest form");
        return value;
      }
    }
  }
  std::string_view text() {
    const std::uint64_t size = varint();
    if (size > bytes_.size() - at_) fail("a string runs past the end");
    const std::string_view s(reinterpret_cast<const char*>(bytes_.data() + at_), size);
    at_ += size;
    return s;
  }
  std::size_t at() const { return at_; }
  bool atEnd() const { return at_ == bytes_.size(); }
  [[noreturn]] void fail(const char* what) const;

 private:
  std::span<const std::byte> bytes_;
  std::size_t at_;
  const char* section_;
};

// One token's record: its string and counts; its postings follow at `postingsAt`.
struct TokenRecord {
  std::string_view token;
  std::uint64_t allCount = 0;
  std::uint64_t postings = 0;
  std::size_t postingsAt = 0;
};

// The token table over a layout's sections, either version's: slots of 8 bytes probed one by one
// (version 1), or groups of sixteen one-byte tags compared at once (version 2), each with its own
// hash. Look-ups read at most `longestProbe` slots or groups, the longest that any held token needs,
// so a word made to collide costs no more than that.
class TokenTable {
 public:
  explicit TokenTable(const ModelLayout& layout);

  bool grouped() const { return grouped_; }
  // Version 2: the width of an entry, 4 or 8 bytes; 0 in version 1. The look-ups take it as a
  // template argument too (Width), so that the scores' loops read entries of a width fixed in
  // the code; a Width of 0 there means the one of the table.
  std::size_t entryWidth() const { return grouped_ ? entryWidth_ : 0; }
  // The hash of `token` under the model's key, as its table's version hashes it. With
  // `sixteenReadable` the caller vouches that sixteen bytes from token.data() may be read.
  std::uint64_t hash(std::string_view token, bool sixteenReadable = false) const {
    return grouped_ ? hashStringPadded(token.data(), token.size(), sixteenReadable, key_)
                    : hashString(token, key_);
  }
  // The record of `token`, whose hash under the model's key is `hash`; false when it is not held.
  // `probes` (when not null) receives the number of slots (version 1) or groups (version 2) read.
  bool lookUp(std::string_view token, bool sixteenReadable, std::uint64_t hash, TokenRecord& record,
              std::size_t* probes = nullptr) const {
    return grouped_ ? findInGroups(token, sixteenReadable, hash, record, probes)
                    : find(token, hash, record, probes);
  }
  // Version 1's look-up.
  [[gnu::always_inline]] bool find(std::string_view token, std::uint64_t hash, TokenRecord& record,
                                   std::size_t* probes = nullptr) const;
  // Version 2's look-up.
  template <std::size_t Width = 0>
  [[gnu::always_inline]] bool findInGroups(std::string_view token, bool sixteenReadable, std::uint64_t hash,
                                           TokenRecord& record, std::size_t* probes = nullptr) const;
  // Fetch ahead what a look-up of `hash` reads first: its first slot or group, then the record it
  // names.
  void prefetchSlot(std::uint64_t hash) const {
    if (grouped_) {
      const std::uint64_t group = hash & (groups_ - 1);
      __builtin_prefetch(tags_ + group * format::kGroupSize);
      __builtin_prefetch(entries_ + group * format::kGroupSize * entryWidth_);
    } else if (capacity_ != 0) {
      __builtin_prefetch(slots_.data() + (hash & (capacity_ - 1)) * 8);
    }
  }
  template <std::size_t Width = 0>
  void prefetchRecord(std::uint64_t hash) const {
    if (Width != 0 || grouped_) {
      const std::uint64_t group = hash & (groups_ - 1);
      const std::uint32_t match = matchingBytes(tags_ + group * format::kGroupSize, format::groupTag(hash));
      if (match == 0) return;
      const std::uint64_t offset =
          entry<Width>(group * format::kGroupSize + static_cast<unsigned>(__builtin_ctz(match)));
      if (offset < tokens_.size()) __builtin_prefetch(tokens_.data() + offset);
      return;
    }
    if (capacity_ == 0) return;
    const std::uint64_t slot = format::load64(slots_.data() + (hash & (capacity_ - 1)) * format::kSlotSize);
    const std::uint64_t offset = (slot & format::kSlotOffsetMask) - 1;
    if (slot != 0 && slot >> format::kSlotOffsetBits == format::slotTag(hash) && offset < tokens_.size())
      __builtin_prefetch(tokens_.data() + offset);
  }
  // Version 2: the record offset of slot `slot`.
  template <std::size_t Width = 0>
  std::uint64_t entry(std::uint64_t slot) const {
    if (Width == 4 || (Width == 0 && entryWidth_ == 4)) return format::load32(entries_ + slot * 4);
    return format::load64(entries_ + slot * 8);
  }
  TokenRecord recordAt(std::size_t offset) const;

  // The most postings `record` can hold: its count, and no more than its section's bytes allow.
  std::uint64_t postingsBound(const TokenRecord& record) const {
    const std::uint64_t room =
        record.postingsAt <= tokens_.size() ? (tokens_.size() - record.postingsAt) / 2 : 0;
    return record.postings < room ? record.postings : room;
  }

  // Calls visit(label, count) for each posting of `record`, in label order; returns where the
  // record ends. With `MixedWidths` a count of one byte and one of two are read alike, without a
  // branch on which: for the few postings of a model of few labels, where the common words' counts
  // take two bytes and the others one, so that the branch would follow the tokens.
  template <bool MixedWidths = false, class Visit>
  std::size_t postings(const TokenRecord& record, Visit&& visit) const {
    // The loop's state in locals, which the visitor's stores cannot alias.
    const std::byte* const bytes = tokens_.data();
    const std::size_t size = tokens_.size();
    const std::uint64_t labels = labels_;
    std::size_t at = record.postingsAt;
    std::uint64_t label = ~std::uint64_t{0};
    for (std::uint64_t left = record.postings; left != 0; --left) {
      std::uint64_t gap;
      std::uint64_t count;
      at = MixedWidths ? mixedPosting(bytes, size, at, gap, count) : posting(bytes, size, at, gap, count);
      label += gap + 1;
      if (label >= labels) labelPastTheLast();
      visit(static_cast<std::uint32_t>(label), static_cast<std::int64_t>(count));
    }
    return at;
  }

  // What postingsInto read: the number of postings, and their counts summed (modulo 2^64).
  struct PostingsRead {
    std::size_t postings = 0;
    std::uint64_t sum = 0;
    std::uint64_t bits = 0;  // every bit set in a count, and perhaps lower ones: below 2^k when they all are
  };
  // The postings of `record` into arrays with room for postingsBound(record) of them, in label
  // order: labels[i], counts[i] (narrowed to 32 bits, modulo 2^32) and gathered[i] =
  // perLabel[labels[i]]. Runs of two-byte postings are decoded sixteen at a time in vector
  // registers where the processor has AVX2.
  PostingsRead postingsInto(const TokenRecord& record, std::uint32_t* labels, std::uint32_t* counts,
                            const float* perLabel, float* gathered) const;

 private:
  // A gap of one byte and a count of one or two (the common words' counts, 128 to 16,383): both
  // from one load, without a branch on the count's width; other postings as posting reads them.
  std::size_t mixedPosting(const std::byte* bytes, std::size_t size, std::size_t at, std::uint64_t& gap,
                           std::uint64_t& count) const {
    if (size - at >= 4) {  // at <= size: every posting read ends inside the section
      const std::uint32_t w = format::load32(bytes + at);
      const std::uint32_t g = w & 0xff;
      const std::uint32_t c0 = (w >> 8) & 0xff;
      const std::uint32_t c1 = (w >> 16) & 0xff;
      const std::uint32_t two = c0 >> 7;
      const std::uint32_t wide = 0u - two;
      // A second byte of 1 to 127: the last, and not a zero that the shortest form omits.
      const bool whole = (g < 0x80) & (((c1 - 1) & wide) < 0x7f);
      if (whole) {
        gap = g;
        count = (c0 & 0x7f) | ((c1 << 7) & wide);
        return at + 2 + two;
      }
    }
    return posting(bytes, size, at, gap, count);
  }
  // Reads the posting at `at` (bytes and size: tokens_'s, held in the caller's locals) and says
  // where it ends. Most postings are two bytes, a gap and a count each below 128: one bounds
  // check, one test.
  std::size_t posting(const std::byte* bytes, std::size_t size, std::size_t at, std::uint64_t& gap,
                      std::uint64_t& count) const {
    if (at + 2 <= size && std::to_integer<unsigned>(bytes[at] | bytes[at + 1]) < 0x80) {
      gap = std::to_integer<std::uint64_t>(bytes[at]);
      count = std::to_integer<std::uint64_t>(bytes[at + 1]);
      return at + 2;
    }
    // The common words' counts take two bytes (128 to 16,383): inline too.
    if (at + 3 <= size && std::to_integer<unsigned>(bytes[at]) < 0x80) {
      const auto low = std::to_integer<std::uint64_t>(bytes[at + 1]);
      const auto high = std::to_integer<std::uint64_t>(bytes[at + 2]);
      if (high - 1 < 0x7f) {  // 1 to 127: the last byte, and not a zero that the shortest form omits
        gap = std::to_integer<std::uint64_t>(bytes[at]);
        count = (low & 0x7f) | high << 7;
        return at + 3;
      }
    }
    return longPosting(at, gap, count);
  }
  // A posting with a value of two bytes or more, or at the end of the bytes: where it ends.
  std::size_t longPosting(std::size_t at, std::uint64_t& gap, std::uint64_t& count) const {
    ByteReader in(tokens_, at, "token records");
    gap = in.varint();
    count = in.varint();
    return in.at();
  }
  [[noreturn]] void labelPastTheLast() const;

  // Where a candidate record of `offset` ends its string when that string is `token`, or 0.
  [[gnu::always_inline]] std::size_t matchRecord(std::string_view token, bool sixteenReadable,
                                                 std::size_t offset) const;
  // Reads the counts after the string, at `at`, into `record`.
  [[gnu::always_inline]] void readCounts(std::size_t at, TokenRecord& record) const;

  std::span<const std::byte> tokens_;
  std::span<const std::byte> slots_;
  HashKey key_;
  bool grouped_;
  std::uint64_t capacity_;  // slots
  std::uint32_t longest_;
  std::uint64_t labels_;
  // Version 2: the tags, the entries, their width, and the number of groups.
  const std::byte* tags_ = nullptr;
  const std::byte* entries_ = nullptr;
  std::size_t entryWidth_ = 4;
  std::uint64_t groups_ = 1;
};

// A group's tags are compared at once: bit i for each of its sixteen tags that equals a given one.
static_assert(format::kGroupSize == kSixteen);

// Look-ups are the scores' inner loop: inline, so that a record's fields stay in registers.
inline TokenRecord TokenTable::recordAt(std::size_t offset) const {
  if (offset >= tokens_.size())
    ByteReader(tokens_, offset, "token records").fail("a slot leads past the records");
  ByteReader in(tokens_, offset, "token records");
  TokenRecord record;
  record.token = in.text();
  record.allCount = in.varint();
  record.postings = in.varint();
  record.postingsAt = in.at();
  return record;
}

inline void TokenTable::readCounts(std::size_t at, TokenRecord& record) const {
  // Most counts in allFrequencies take one byte, the common words' two, and most numbers of
  // postings one: both cases without a branch on which, from one load.
  if (tokens_.size() - at >= 4) {  // at <= size: matchRecord has checked the string
    const std::uint32_t w = format::load32(tokens_.data() + at);
    const std::uint32_t b0 = w & 0xff;
    const std::uint32_t b1 = (w >> 8) & 0xff;
    const std::uint32_t b2 = (w >> 16) & 0xff;
    const std::uint32_t two = b0 >> 7;  // 1 when the count takes two bytes
    const std::uint32_t wide = 0u - two;
    const std::uint32_t postings = (b2 & wide) | (b1 & ~wide);
    // A two-byte count ends on a byte of 1 to 127 (the shortest form); the postings' number is
    // one byte below 128.
    const bool whole = (((b1 - 1) & wide) < 0x7f) & (postings < 0x80);
    if (whole) {
      record.allCount = (b0 & 0x7f) | ((b1 << 7) & wide);
      record.postings = postings;
      record.postingsAt = at + 2 + two;
      return;
    }
  }
  ByteReader in(tokens_, at, "token records");
  record.allCount = in.varint();
  record.postings = in.varint();
  record.postingsAt = in.at();
}

inline std::size_t TokenTable::matchRecord(std::string_view token, bool sixteenReadable,
                                           std::size_t offset) const {
  if (offset >= tokens_.size())
    ByteReader(tokens_, offset, "token records").fail("a slot leads past the records");
  // Most records start with a one-byte size, and most strings are short: the size is tested
  // against the token's before anything else is read.
  const std::byte* head = tokens_.data() + offset;
  const std::size_t size = std::to_integer<std::size_t>(head[0]);
  if (size < 0x80 && size < tokens_.size() - offset) {
    if (size != token.size()) return 0;
    const char* candidate = reinterpret_cast<const char*>(head + 1);
    if (size <= 16 && sixteenReadable && tokens_.size() - offset > 16) {
      // Both sides' sixteen bytes, masked to the size: no branch on the length.
      const PaddedWords a = paddedWords(candidate, size, true);
      const PaddedWords b = paddedWords(token.data(), size, true);
      return ((a.low ^ b.low) | (a.high ^ b.high)) == 0 ? offset + 1 + size : 0;
    }
    return equalStrings({candidate, size}, token) ? offset + 1 + size : 0;
  }
  ByteReader in(tokens_, offset, "token records");
  return equalStrings(in.text(), token) ? in.at() : 0;
}

inline bool TokenTable::find(std::string_view token, std::uint64_t hash, TokenRecord& record,
                             std::size_t* probes) const {
  std::size_t read = 0;
  if (capacity_ != 0) {
    const std::uint64_t tag = format::slotTag(hash);
    Probe p(hash, capacity_);
    for (std::uint32_t n = 0; n < longest_; ++n, p.next()) {
      const std::uint64_t slot = format::load64(slots_.data() + p.slot * format::kSlotSize);
      ++read;
      if (slot == 0) break;
      if (slot >> format::kSlotOffsetBits != tag) continue;
      // The string first: the counts are read only for the token that matches.
      const std::size_t at = matchRecord(token, false, (slot & format::kSlotOffsetMask) - 1);
      if (at == 0) continue;
      record.token = {reinterpret_cast<const char*>(tokens_.data()) + at - token.size(), token.size()};
      readCounts(at, record);
      if (probes) *probes = read;
      return true;
    }
  }
  if (probes) *probes = read;
  return false;
}

template <std::size_t Width>
inline bool TokenTable::findInGroups(std::string_view token, bool sixteenReadable, std::uint64_t hash,
                                     TokenRecord& record, std::size_t* probes) const {
  std::size_t read = 0;
  const std::uint8_t tag = format::groupTag(hash);
  Probe p(hash, groups_);
  for (std::uint32_t n = 0; n < longest_; ++n, p.next()) {
    const std::byte* tags = tags_ + p.slot * format::kGroupSize;
    ++read;
    for (std::uint32_t match = matchingBytes(tags, tag); match != 0; match &= match - 1) {
      const std::uint64_t slot = p.slot * format::kGroupSize + static_cast<unsigned>(__builtin_ctz(match));
      const std::size_t at = matchRecord(token, sixteenReadable, entry<Width>(slot));
      if (at == 0) continue;
      record.token = {reinterpret_cast<const char*>(tokens_.data()) + at - token.size(), token.size()};
      readCounts(at, record);
      if (probes) *probes = read;
      return true;
    }
    // A group with an empty slot ends every probe that reaches it: no token went past it.
    if (matchingBytes(tags, 0) != 0) break;
  }
  if (probes) *probes = read;
  return false;
}

}  // namespace corvanel
