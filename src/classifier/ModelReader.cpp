/*
 * Turns the bytes of a model into a checked ModelLayout and answers queries on its token table,
 * throwing ModelError at the first rule that the bytes break. readLayout goes from the header to
 * the section table, then the optional content checksum, and last the metadata and labels, so that
 * each step relies only on what the steps before it have established. The layout and TokenTable
 * hold views into the caller's bytes, which must outlive them. verifyContent takes a layout that
 * readLayout made and walks every record, looking each token up again through the table.
 * postingsInto is the bulk decoder: whole runs of short postings go through AVX2 where the
 * processor has it, the rest through a scalar loop.
 */
#include "classifier/ModelReader.h"

#include <algorithm>
#include <string>

#include "classifier/Crc32c.h"
#include "classifier/ModelFormat.h"
#include "classifier/VectorLoops.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace corvanel {

namespace {

using format::load32;
using format::load64;
using format::Section;

[[noreturn]] void fail(const std::string& what) { throw ModelError(what); }

// `what` continues the sentence, as in "corrupt model: the labels section is not whole entries".
std::string sectionError(Section section, const char* what) {
  return std::string("corrupt model: the ") + format::sectionName(section) + " section " + what;
}

void checkHeader(std::span<const std::byte> bytes) {
  // Compares only as many bytes as there are, so a cut-off model is reported as truncated and not
  // as a foreign file. Empty input passes this test and fails the size test below.
  const std::size_t magic = std::min(bytes.size(), format::kMagic.size());
  if (!std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(magic), format::kMagic.begin(),
                  [](std::byte b, unsigned char m) { return std::to_integer<unsigned char>(b) == m; }))
    fail("not a Corvanel model: the first bytes are not its magic number");
  if (bytes.size() < format::kHeaderSize)
    fail("truncated model: " + std::to_string(bytes.size()) + " bytes, fewer than the " +
         std::to_string(format::kHeaderSize) + " of its header");
  // The version is tested before the checksum, so that a file of another version gets a message
  // that says so.
  const std::uint32_t version = load32(bytes.data() + format::kVersionAt);
  if (version != format::kVersion1 && version != format::kVersion2)
    fail("unknown model format version " + std::to_string(version) + " (this library reads versions 1 and " +
         std::to_string(format::kVersion2) + ")");
  // The checksum field lies inside the bytes it covers, so it is taken over a copy in which that
  // field is zero.
  std::array<std::byte, format::kHeaderSize> header;
  std::memcpy(header.data(), bytes.data(), header.size());
  format::store32(header.data() + format::kHeaderCrcAt, 0);
  if (crc32c(header) != load32(bytes.data() + format::kHeaderCrcAt))
    fail("model checksum mismatch in the header");
  const std::uint64_t size = load64(bytes.data() + format::kFileSizeAt);
  // The two directions are tested apart, so the subtraction in the second message cannot wrap.
  if (size > bytes.size())
    fail("truncated model: its header gives " + std::to_string(size) + " bytes, " +
         std::to_string(bytes.size()) + " given");
  if (size < bytes.size())
    fail("not a whole model: " + std::to_string(bytes.size() - size) +
         " bytes follow the end its header gives");
  if (load32(bytes.data() + format::kSectionCountAt) != format::kSectionCount)
    fail("corrupt model: the header does not list the 5 sections of its version");
  for (std::size_t at = format::kReservedAt; at < format::kFixedHeaderSize; ++at) {
    if (bytes[at] != std::byte{0}) fail("corrupt model: reserved header bytes are not zero");
  }
}

// Each section where the previous one ends (rounded up to 8), inside the bytes.
std::array<std::span<const std::byte>, format::kSectionCount> sectionsOf(std::span<const std::byte> bytes) {
  std::array<std::span<const std::byte>, format::kSectionCount> sections;
  // Sections may neither overlap nor leave gaps, so each offset is known in advance. The first is
  // 96 + 5 * 24 = 216; if that section has 13 bytes it ends at 229, and the next must start at
  // 232.
  std::uint64_t expected = format::kHeaderSize;
  for (std::size_t s = 0; s < format::kSectionCount; ++s) {
    const std::byte* entry = bytes.data() + format::kFixedHeaderSize + s * format::kSectionEntrySize;
    const auto kind = static_cast<Section>(s + 1);
    const std::uint64_t offset = load64(entry + 8);
    const std::uint64_t size = load64(entry + 16);
    if (load32(entry) != s + 1 || load32(entry + 4) != 0)
      fail(std::string("corrupt model: the section table does not list the ") + format::sectionName(kind) +
           " section in its place");
    // The offset is compared with the size of the bytes before it is subtracted from it, so the
    // room left cannot wrap, and offset + size below cannot overflow.
    if (offset != expected || offset > bytes.size() || size > bytes.size() - offset)
      fail(std::string("model section out of bounds: the ") + format::sectionName(kind) + " section");
    sections[s] = bytes.subspan(offset, size);
    expected = format::aligned(offset + size);
  }
  // `expected` is rounded up here too, so the last section's padding belongs to the model and its
  // whole size is a multiple of 8.
  if (expected != bytes.size()) fail("corrupt model: bytes follow the last section");
  return sections;
}

// A count, then that many pairs of key and value. Nothing is reserved from the count, so one that
// is too large just ends in the reader's failure when the bytes run out.
Metadata readMetadata(std::span<const std::byte> section) {
  ByteReader in(section, 0, "metadata");
  Metadata metadata;
  for (std::uint64_t n = in.varint(); n > 0; --n) {
    const std::string_view key = in.text();
    const std::string_view value = in.text();
    // Strict order also rules out duplicate keys, and it makes the end the right hint for the
    // insertion below.
    if (!metadata.empty() && key <= metadata.rbegin()->first)
      in.fail("keys are not in strictly rising order");
    metadata.emplace_hint(metadata.end(), key, value);
  }
  if (!in.atEnd()) in.fail("has bytes after its last entry");
  return metadata;
}

// Names laid end to end in label order, strictly rising.
std::vector<LabelEntry> readLabels(std::span<const std::byte> entries, std::span<const std::byte> names) {
  if (entries.size() % format::kLabelEntrySize != 0)
    fail(sectionError(Section::Labels, "is not whole entries"));
  std::vector<LabelEntry> labels(entries.size() / format::kLabelEntrySize);
  // Labels are handed out as 32-bit numbers by the postings' readers, which depend on this limit.
  if (labels.size() > UINT32_MAX) fail(sectionError(Section::Labels, "holds more than 2^32 - 1 labels"));
  std::uint64_t nameAt = 0;
  for (std::size_t l = 0; l < labels.size(); ++l) {
    const std::byte* e = entries.data() + l * format::kLabelEntrySize;
    const std::uint64_t offset = load64(e);
    const std::uint64_t size = load64(e + 8);
    // nameAt never exceeds names.size(), so once the offset equals it the subtraction cannot wrap.
    // Names of 3 and 5 bytes must have the offsets 0 and 3, and the names section must then hold
    // exactly 8 bytes.
    if (offset != nameAt || size > names.size() - offset)
      fail(sectionError(Section::Labels, "names a label outside the label names"));
    labels[l] = {format::asText(names.subspan(offset, size)), load64(e + 16), load64(e + 24), load64(e + 32)};
    if (l > 0 && labels[l].name <= labels[l - 1].name)
      fail(sectionError(Section::Labels, "does not list the labels in strictly rising order"));
    nameAt = offset + size;
  }
  if (nameAt != names.size()) fail(sectionError(Section::LabelNames, "holds bytes that name no label"));
  return labels;
}

// n & (n - 1) clears the lowest set bit: 16 & 15 is 0, but 24 & 23 is 16. Zero passes, which lets
// a version 1 table have no slots.
bool isPowerOfTwoOrZero(std::uint64_t n) { return (n & (n - 1)) == 0; }

void checkPadding(std::span<const std::byte> bytes,
                  const std::array<std::span<const std::byte>, format::kSectionCount>& sections) {
  for (const auto& section : sections) {
    // The end as an offset from the start of the model, because alignment counts from there. A
    // section that ends at 229 has the padding bytes 229 to 231.
    const std::size_t end = static_cast<std::size_t>(section.data() + section.size() - bytes.data());
    for (std::size_t at = end; at < format::aligned(end) && at < bytes.size(); ++at) {
      if (bytes[at] != std::byte{0}) fail("corrupt model: the padding between sections is not zero");
    }
  }
}

}  // namespace

// Expects a layout that readLayout returned and checks nothing again. For version 1 the group
// members keep their defaults, and look-ups use slots_ and capacity_ alone.
TokenTable::TokenTable(const ModelLayout& layout)
    : tokens_(layout.tokens),
      slots_(layout.slots),
      key_(layout.key),
      grouped_(layout.version >= format::kVersion2),
      capacity_(0),
      longest_(layout.longestProbe),
      labels_(layout.labels.size()) {
  if (!grouped_) {
    capacity_ = layout.slots.size() / format::kSlotSize;
    return;
  }
  // readLayout has checked that the section is a power of two (at least a group) of tags and
  // entries.
  entryWidth_ = format::groupEntrySize(layout.tokens.size());
  // A slot takes one tag byte and one entry. With four-byte entries a section of 80 bytes has 80 /
  // 5 = 16 slots, so one group, and its entries start at byte 16.
  capacity_ = layout.slots.size() / (1 + entryWidth_);
  groups_ = capacity_ / format::kGroupSize;
  tags_ = layout.slots.data();
  entries_ = layout.slots.data() + capacity_;
}

void ByteReader::fail(const char* what) const {
  throw ModelError(std::string("corrupt model: in the ") + section_ + " section, " + what);
}

namespace {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

// Labels + 1 + the inclusive prefix sums of eight 32-bit steps.
__attribute__((target("avx2"))) __m256i labelsAfter(__m256i steps, __m256i labels) {
  // Each step is a gap plus 1 already. The byte shifts stay within each 128-bit half, so the two
  // additions give sums for each half alone: steps 1, 1, 3, 1, 1, 1, 1, 1 become 1, 2, 5, 6 and 1,
  // 2, 3, 4.
  steps = _mm256_add_epi32(steps, _mm256_slli_si256(steps, 4));
  steps = _mm256_add_epi32(steps, _mm256_slli_si256(steps, 8));  // each half's own sums
  // The low half's total, 6 in that example, is added to the upper four sums only, which become 7,
  // 8, 9, 10. After label 9 the labels are then 10, 11, 14, 15, 16, 17, 18, 19.
  const __m256i lowLast = _mm256_permutevar8x32_epi32(steps, _mm256_set1_epi32(3));
  steps = _mm256_add_epi32(steps, _mm256_blend_epi32(_mm256_setzero_si256(), lowLast, 0xf0));
  return _mm256_add_epi32(labels, steps);
}

// Reads whole runs of sixteen postings of two bytes (a gap and a count, each below 128) from
// `at`, while at least sixteen are left and their 32 bytes lie inside the section, and stops at
// the first run that holds a longer value. `label` is the last label read; labels fit 32 bits,
// as a model has fewer than 2^32 of them. The caller has made sure that the arrays have room; a
// label past the last stops the loop before anything is read for it. (A gather instruction
// reads the per-label values no faster than plain loads here.)
__attribute__((target("avx2"))) std::size_t shortPostings(const std::byte* bytes, std::size_t size,
                                                          std::size_t& at, std::uint64_t& label,
                                                          std::uint64_t left, std::uint64_t labelCount,
                                                          std::uint32_t* labels, std::uint32_t* counts,
                                                          const float* perLabel, float* gathered,
                                                          std::uint64_t& sum, bool& pastTheLast) {
  std::size_t n = 0;
  __m256i sums = _mm256_setzero_si256();
  const __m256i low = _mm256_set1_epi16(0x00ff);
  const __m256i one = _mm256_set1_epi32(1);
  // `at` must not exceed `size` on entry; each pass takes its 32 bytes only after this test, so
  // the subtraction cannot wrap.
  while (left - n >= 16 && size - at >= 32) {
    const __m256i run = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at));
    // The mask collects the top bit of each byte, which is set in a byte of a longer value. The
    // run is left unread, with `at` and `label` before it, for the caller's scalar loop.
    if (_mm256_movemask_epi8(run) != 0) break;
    // Each 16-bit lane is one posting: its gap is the low byte, its count the high byte.
    const __m256i gaps = _mm256_and_si256(run, low);
    const __m256i runCounts = _mm256_srli_epi16(run, 8);
    const __m256i firstSteps = _mm256_add_epi32(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(gaps)), one);
    const __m256i lastSteps = _mm256_add_epi32(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(gaps, 1)), one);
    // Before the first posting `label` is all ones, which is -1 in 32 bits, so a first gap of 3 (a
    // step of 4) gives label 3.
    const __m256i first = labelsAfter(firstSteps, _mm256_set1_epi32(static_cast<std::int32_t>(label)));
    const __m256i last = labelsAfter(lastSteps, _mm256_permutevar8x32_epi32(first, _mm256_set1_epi32(7)));
    // The labels rise, so the sixteenth is the largest; its distance from `label` is at most 2,048.
    const std::uint32_t span =
        static_cast<std::uint32_t>(_mm256_extract_epi32(last, 7)) - static_cast<std::uint32_t>(label);
    // The span is a 32-bit difference, right even if the labels wrapped, and the sum is taken in
    // 64 bits. The test must come before the stores and before perLabel is indexed.
    if (label + span >= labelCount) {
      pastTheLast = true;
      break;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(labels + n), first);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(labels + n + 8), last);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(counts + n),
                        _mm256_cvtepu16_epi32(_mm256_castsi256_si128(runCounts)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(counts + n + 8),
                        _mm256_cvtepu16_epi32(_mm256_extracti128_si256(runCounts, 1)));
    for (std::size_t i = n; i < n + 16; ++i) gathered[i] = perLabel[labels[i]];
    // Sums the bytes of each 64-bit lane, four counts at a time, so the lanes cannot overflow as
    // 16-bit sums might.
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(runCounts, _mm256_setzero_si256()));
    label += span;
    at += 32;
    n += 16;
  }
  alignas(32) std::uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
  sum += lanes[0] + lanes[1] + lanes[2] + lanes[3];
  return n;
}

#endif

// The slots in use; a version 2 slot whose tag is empty must have an entry of 0.
std::uint64_t usedSlots(const ModelLayout& layout, const TokenTable& table) {
  std::uint64_t used = 0;
  if (!table.grouped()) {
    for (std::size_t s = 0; s < layout.slots.size(); s += format::kSlotSize)
      used += load64(layout.slots.data() + s) != 0;
    return used;
  }
  const std::size_t capacity = layout.slots.size() / (1 + format::groupEntrySize(layout.tokens.size()));
  for (std::size_t s = 0; s < capacity; ++s) {
    const bool full = layout.slots[s] != std::byte{0};
    // A token's tag is never 0, as groupTag turns a top byte of 0 into 1, so no look-up would
    // reach such an entry.
    if (!full && table.entry(s) != 0) fail(sectionError(Section::Slots, "holds an entry in an empty slot"));
    used += full;
  }
  return used;
}

}  // namespace

TokenTable::PostingsRead TokenTable::postingsInto(const TokenRecord& record, std::uint32_t* labels,
                                                  std::uint32_t* counts, const float* perLabel,
                                                  float* gathered) const {
  PostingsRead read;
  std::size_t at = record.postingsAt;
  // All ones, so that adding gap + 1 wraps and makes the first label equal to its gap.
  std::uint64_t label = ~std::uint64_t{0};
  std::size_t n = 0;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  // Fewer than sixteen postings cannot fill one run, so the processor is not even asked.
  if (record.postings >= 16 && haveAvx2()) {
    bool pastTheLast = false;
    n = shortPostings(tokens_.data(), tokens_.size(), at, label, record.postings, labels_, labels, counts,
                      perLabel, gathered, read.sum, pastTheLast);
    if (pastTheLast) labelPastTheLast();
    // An upper bound in place of the exact bits, which PostingsRead allows.
    read.bits = n == 0 ? 0 : 0x7f;  // each count of those runs is below 128
  }
#endif
  const std::byte* const bytes = tokens_.data();
  const std::size_t size = tokens_.size();
  // Goes on from where the runs stopped. Of 40 short postings, 32 come from two runs and 8 from
  // here; after a longer value, all the rest are read here.
  for (std::uint64_t left = record.postings - n; left != 0; --left) {
    std::uint64_t gap;
    std::uint64_t count;
    at = posting(bytes, size, at, gap, count);
    label += gap + 1;
    // Must precede the writes: perLabel has no element for such a label.
    if (label >= labels_) labelPastTheLast();
    labels[n] = static_cast<std::uint32_t>(label);
    counts[n] = static_cast<std::uint32_t>(count);
    gathered[n] = perLabel[label];
    read.sum += count;
    read.bits |= count;
    ++n;
  }
  read.postings = n;
  return read;
}

void TokenTable::labelPastTheLast() const {
  // The reader serves only to word the error; its position of 0 is not reported.
  ByteReader(tokens_, 0, "token records").fail("a posting names a label past the last");
}

ModelLayout readLayout(std::span<const std::byte> bytes, bool checksum) {
  checkHeader(bytes);
  const auto sections = sectionsOf(bytes);
  // The section table is part of the header and already covered by its checksum; this one covers
  // the sections and the padding between them.
  if (checksum && crc32c(bytes.subspan(format::kHeaderSize)) != load32(bytes.data() + format::kContentCrcAt))
    fail("model checksum mismatch in the sections after the header");
  ModelLayout layout;
  layout.bytes = bytes;
  const std::byte* h = bytes.data();
  layout.key = {load64(h + format::kKeyAt), load64(h + format::kKeyAt + 8), load64(h + format::kKeyAt + 16)};
  layout.tokenCount = load64(h + format::kTokenCountAt);
  layout.allTotal = load64(h + format::kAllTotalAt);
  layout.longestProbe = load32(h + format::kLongestProbeAt);
  layout.metadata = readMetadata(sections[0]);
  // Sections are indexed by their kind minus 1, so the entries are sections[2] and the names they
  // point into sections[1].
  layout.labels = readLabels(sections[2], sections[1]);
  layout.tokens = sections[3];
  layout.slots = sections[4];
  layout.version = load32(h + format::kVersionAt);

  // Version 1: slots of 8 bytes. Version 2: a tag and an entry a slot, in groups.
  const bool grouped = layout.version >= format::kVersion2;
  const std::size_t slotSize = grouped ? 1 + format::groupEntrySize(layout.tokens.size()) : format::kSlotSize;
  const std::uint64_t capacity = layout.slots.size() / slotSize;
  // Look-ups pick a slot or group by masking the hash, which needs a power of two. With five-byte
  // slots, 80 bytes pass as 16 slots, 85 fail as 17, and 40 fail because 8 slots are less than a
  // group.
  if (layout.slots.size() % slotSize != 0 || !isPowerOfTwoOrZero(capacity) ||
      (grouped && capacity < format::kMinimumGroupedSlots))
    fail(sectionError(Section::Slots, "is not a power of two of slots"));
  // A record takes at least three bytes, and a held token a slot of its own.
  if (layout.tokenCount > layout.tokens.size() / 3 || layout.tokenCount > capacity)
    fail(sectionError(Section::Tokens, "is too small for the tokens the header gives"));
  const std::uint64_t probes = grouped ? capacity / format::kGroupSize : capacity;
  // A look-up takes up to longestProbe steps, so this keeps it from taking more than the table has
  // slots or groups. A version 1 table without slots must give 0.
  if (layout.longestProbe > probes) fail(sectionError(Section::Slots, "is shorter than its longest probe"));
  return layout;
}

void verifyContent(const ModelLayout& layout) {
  const auto bytes = layout.bytes;
  checkPadding(bytes, sectionsOf(bytes));

  const TokenTable table(layout);
  // Tallies by label, compared with the label entries once all records are read. The postings'
  // reader rejects a label past the last before the visitor indexes them.
  std::vector<std::uint64_t> totals(layout.labels.size(), 0);
  std::vector<std::uint64_t> distinct(layout.labels.size(), 0);
  std::uint64_t allTotal = 0;
  std::string_view previous;
  std::size_t at = 0;
  for (std::uint64_t t = 0; t < layout.tokenCount; ++t) {
    const TokenRecord record = table.recordAt(at);
    // The first token is exempt because it may be empty, which would equal the initial `previous`.
    if (t > 0 && record.token <= previous)
      fail(sectionError(Section::Tokens, "is not in strictly rising order"));
    if (record.allCount == 0 && record.postings == 0)
      fail(sectionError(Section::Tokens, "holds a token without counts"));
    allTotal += record.allCount;
    std::int64_t lastLabel = -1;
    const std::size_t end = table.postings(record, [&](std::uint32_t label, std::int64_t count) {
      // Gaps add at least 1 unless gap + 1 wraps: a gap of 2^64 - 1 repeats the label, and one of
      // 2^64 - 2 steps back by one.
      if (static_cast<std::int64_t>(label) <= lastLabel)
        fail(sectionError(Section::Tokens, "holds postings out of label order"));
      // The count arrives signed, so this rejects zero and also counts of 2^63 or more, which turn
      // negative.
      if (count <= 0) fail(sectionError(Section::Tokens, "holds a posting without a positive count"));
      totals[label] += static_cast<std::uint64_t>(count);
      ++distinct[label];
      lastLabel = label;
    });
    TokenRecord found;
    // A token whose sixteen bytes from its first lie inside the records is read as sixteen.
    const bool readable = layout.tokens.data() + layout.tokens.size() -
                              reinterpret_cast<const std::byte*>(record.token.data()) >=
                          16;
    // Uses the same look-up as the callers, so it also proves that longestProbe is large enough
    // for this token. Equal postings offsets show that the slot leads to this very record.
    if (!table.lookUp(record.token, readable, table.hash(record.token, readable), found) ||
        found.postingsAt != record.postingsAt)
      fail(sectionError(Section::Slots, "does not lead to every token"));
    at = end;
    previous = record.token;
  }
  if (at != layout.tokens.size()) fail(sectionError(Section::Tokens, "holds bytes after its last record"));
  if (allTotal != layout.allTotal) fail("corrupt model: the header's total differs from the tokens' counts");
  for (std::size_t l = 0; l < layout.labels.size(); ++l) {
    if (totals[l] != layout.labels[l].total || distinct[l] != layout.labels[l].distinct)
      fail(sectionError(Section::Labels, "gives a label counts that differ from its tokens'"));
  }
  // Each token was found at its own record, so at least tokenCount slots are in use. One more
  // would be a duplicate or lead to something that is no record.
  if (usedSlots(layout, table) != layout.tokenCount)
    fail(sectionError(Section::Slots, "holds slots that lead to no token"));
}

}  // namespace corvanel
