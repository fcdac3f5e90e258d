// The layout of a model's bytes, shared by the writer and the reader; docs/model-format.md
// describes it for readers of the files.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace corvanel::format {

// Values are stored little-endian and read with memcpy, so the bytes need no alignment; the
// token table's hash reads little-endian words too.
static_assert(std::endian::native == std::endian::little, "the model format is read on little-endian hosts");

// A byte that is not text, CR LF, ^Z and LF: a transfer that rewrites line ends breaks it.
inline constexpr std::array<unsigned char, 8> kMagic = {0x89, 'C', 'V', 'M', '\r', '\n', 0x1a, '\n'};
// Version 2 has another token table (groups of one-byte tags, below) and hash; version 1 files
// are read as before.
inline constexpr std::uint32_t kVersion1 = 1;
inline constexpr std::uint32_t kVersion2 = 2;
inline constexpr std::uint32_t kVersion = kVersion2;  // what the writer writes

// Fixed header fields: their offsets from the start.
inline constexpr std::size_t kMagicAt = 0;
inline constexpr std::size_t kVersionAt = 8;
inline constexpr std::size_t kHeaderCrcAt = 12;
inline constexpr std::size_t kContentCrcAt = 16;
inline constexpr std::size_t kSectionCountAt = 20;
inline constexpr std::size_t kFileSizeAt = 24;
inline constexpr std::size_t kKeyAt = 32;  // three words: seed, word, length
inline constexpr std::size_t kTokenCountAt = 56;
inline constexpr std::size_t kAllTotalAt = 64;
inline constexpr std::size_t kLongestProbeAt = 72;
inline constexpr std::size_t kReservedAt = 76;  // 20 zero bytes
inline constexpr std::size_t kFixedHeaderSize = 96;

// The section table follows: one entry a section, each section at the next multiple of 8.
enum class Section : std::uint32_t { Metadata = 1, LabelNames = 2, Labels = 3, Tokens = 4, Slots = 5 };
inline constexpr std::size_t kSectionCount = 5;
inline constexpr std::size_t kSectionEntrySize = 24;  // u32 kind, u32 zero, u64 offset, u64 size
inline constexpr std::size_t kHeaderSize = kFixedHeaderSize + kSectionCount * kSectionEntrySize;
inline constexpr std::size_t kSectionAlignment = 8;

// One label's entry: u64 name offset, u64 name size, u64 total, u64 distinct tokens, u64 calls.
inline constexpr std::size_t kLabelEntrySize = 40;

// A slot of the token table: 0 when empty, else the top 24 bits of the token's hash above the
// offset of its record plus 1.
inline constexpr int kSlotOffsetBits = 40;
inline constexpr std::uint64_t kSlotOffsetMask = (std::uint64_t{1} << kSlotOffsetBits) - 1;
inline constexpr std::size_t kSlotSize = 8;

constexpr std::uint64_t slotTag(std::uint64_t hash) { return hash >> kSlotOffsetBits; }

// Version 2's token table: `capacity` one-byte tags (0 when the slot is empty, else from the top
// byte of the token's hash), then `capacity` entries, each the offset of the slot's record: four
// bytes when the records section is under 4 GiB, else eight, and 0 for an empty slot. Slots come in
// aligned groups of sixteen, whose tags a look-up compares at once; the group probe is triangular.
inline constexpr std::size_t kGroupSize = 16;
inline constexpr std::size_t kMinimumGroupedSlots = kGroupSize;

constexpr std::uint8_t groupTag(std::uint64_t hash) {
  const auto top = static_cast<std::uint8_t>(hash >> 56);
  return top == 0 ? 1 : top;
}

constexpr std::size_t groupEntrySize(std::size_t recordsSize) { return recordsSize <= 0xffffffffULL ? 4 : 8; }

inline const char* sectionName(Section section) {
  switch (section) {
    case Section::Metadata:
      return "metadata";
    case Section::LabelNames:
      return "label names";
    case Section::Labels:
      return "labels";
    case Section::Tokens:
      return "token records";
    case Section::Slots:
      return "token table";
  }
  return "unknown";
}

constexpr std::size_t aligned(std::size_t offset) {
  return (offset + kSectionAlignment - 1) / kSectionAlignment * kSectionAlignment;
}

inline std::uint64_t load64(const std::byte* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline std::uint32_t load32(const std::byte* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store64(std::byte* p, std::uint64_t v) { std::memcpy(p, &v, sizeof v); }
inline void store32(std::byte* p, std::uint32_t v) { std::memcpy(p, &v, sizeof v); }

inline std::span<const std::byte> asBytes(std::string_view s) { return std::as_bytes(std::span(s)); }

inline std::string_view asText(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace corvanel::format
