#include "classifier/ModelWriter.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "classifier/Crc32c.h"
#include "classifier/ModelFormat.h"
#include "classifier/Probe.h"

namespace corvanel {

namespace {

using format::Section;

// Appends the model's values: varints (LEB128, seven bits a byte, least significant first) and
// fixed little-endian words.
class ByteWriter {
 public:
  void varint(std::uint64_t v) {
    while (v >= 0x80) {
      bytes.push_back(static_cast<std::byte>(v | 0x80));
      v >>= 7;
    }
    bytes.push_back(static_cast<std::byte>(v));
  }
  void text(std::string_view s) {
    varint(s.size());
    raw(s);
  }
  void raw(std::string_view s) {
    const auto b = format::asBytes(s);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  void word(std::uint64_t v) {
    bytes.resize(bytes.size() + 8);
    format::store64(bytes.data() + bytes.size() - 8, v);
  }
  void pad() { bytes.resize(format::aligned(bytes.size())); }

  std::vector<std::byte> bytes;
};

using LabelEntry = std::pair<const std::string, CountedSet>;

std::vector<const LabelEntry*> sortedLabels(const Bayes& trained) {
  std::vector<const LabelEntry*> labels;
  if (const auto& table = trained.trainFrequencies()) {
    labels.reserve(table->size());
    for (const LabelEntry& entry : *table) labels.push_back(&entry);
  }
  std::sort(labels.begin(), labels.end(),
            [](const LabelEntry* a, const LabelEntry* b) { return a->first < b->first; });
  return labels;
}

struct Posting {
  std::uint32_t label;
  std::int64_t count;
};

// Every string of the classifier in byte order, with its counts: in allFrequencies, and under
// each label that holds it (postings in label order).
struct Vocabulary {
  std::vector<std::string_view> tokens;
  std::vector<std::int64_t> allCounts;
  std::vector<std::size_t> postingsFrom;  // tokens.size() + 1 bounds into postings
  std::vector<Posting> postings;
};

Vocabulary vocabularyOf(const Bayes& trained, const std::vector<const LabelEntry*>& labels) {
  // Ids in the order first seen; the strings come from training text, hence the keyed hash.
  std::unordered_map<std::string_view, std::uint32_t, StringHash, std::equal_to<>> ids;
  std::vector<std::string_view> byId;
  const CountedSet* all = trained.allFrequencies().get();
  auto see = [&](std::string_view s) {
    if (ids.emplace(s, static_cast<std::uint32_t>(byId.size())).second) byId.push_back(s);
  };
  if (all) {
    ids.reserve(all->size());
    for (const auto& [s, count] : *all) see(s);
  }
  for (const LabelEntry* label : labels) {
    for (const auto& [s, count] : label->second) see(s);
  }

  std::vector<std::uint32_t> order(byId.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return byId[a] < byId[b]; });
  std::vector<std::uint32_t> rank(byId.size());
  for (std::uint32_t r = 0; r < order.size(); ++r) rank[order[r]] = r;

  Vocabulary v;
  v.tokens.reserve(order.size());
  for (const std::uint32_t id : order) v.tokens.push_back(byId[id]);
  v.allCounts.assign(order.size(), 0);
  if (all) {
    for (const auto& [s, count] : *all) v.allCounts[rank[ids.find(s)->second]] = count;
  }
  // Postings grouped by token: count them, lay out the groups, then fill each in label order.
  v.postingsFrom.assign(order.size() + 1, 0);
  for (const LabelEntry* label : labels) {
    for (const auto& [s, count] : label->second) ++v.postingsFrom[rank[ids.find(s)->second] + 1];
  }
  std::partial_sum(v.postingsFrom.begin(), v.postingsFrom.end(), v.postingsFrom.begin());
  v.postings.resize(v.postingsFrom.back());
  std::vector<std::size_t> next(v.postingsFrom.begin(), v.postingsFrom.end() - 1);
  for (std::uint32_t l = 0; l < labels.size(); ++l) {
    for (const auto& [s, count] : labels[l]->second)
      v.postings[next[rank[ids.find(s)->second]]++] = {l, count};
  }
  return v;
}

// Each token's record: its string, its count in allFrequencies, then its postings, each the gap
// to the previous label index and the count. Returns where each record starts.
std::vector<std::uint64_t> writeRecords(const Vocabulary& v, ByteWriter& out) {
  std::vector<std::uint64_t> offsets(v.tokens.size());
  for (std::size_t t = 0; t < v.tokens.size(); ++t) {
    offsets[t] = out.bytes.size();
    out.text(v.tokens[t]);
    out.varint(static_cast<std::uint64_t>(v.allCounts[t]));
    out.varint(v.postingsFrom[t + 1] - v.postingsFrom[t]);
    std::uint64_t previous = ~std::uint64_t{0};  // so that the first gap is the first index
    for (std::size_t p = v.postingsFrom[t]; p < v.postingsFrom[t + 1]; ++p) {
      out.varint(v.postings[p].label - previous - 1);
      out.varint(static_cast<std::uint64_t>(v.postings[p].count));
      previous = v.postings[p].label;
    }
  }
  return offsets;
}

// The smallest power of two, at least 8, that holds `tokens` at a load of three quarters.
std::uint64_t capacityFor(std::size_t tokens) {
  std::uint64_t capacity = 8;
  while (tokens * 4 > capacity * 3) capacity *= 2;
  return capacity;
}

struct Table {
  std::vector<std::uint64_t> slots;
  std::uint32_t longestProbe = 0;
};

// Tokens enter in byte order, so the table depends only on the tokens and the key.
Table tableOf(const Vocabulary& v, const std::vector<std::uint64_t>& offsets, const HashKey& key) {
  Table table;
  table.slots.assign(capacityFor(v.tokens.size()), 0);
  for (std::size_t t = 0; t < v.tokens.size(); ++t) {
    if (offsets[t] + 1 > format::kSlotOffsetMask)
      throw ModelError("model too large: token records past 1 TiB");
    const std::uint64_t hash = hashString(v.tokens[t], key);
    std::uint32_t length = 1;
    Probe p(hash, table.slots.size());
    for (; table.slots[p.slot] != 0; p.next()) ++length;
    table.slots[p.slot] = format::slotTag(hash) << format::kSlotOffsetBits | (offsets[t] + 1);
    table.longestProbe = std::max(table.longestProbe, length);
  }
  return table;
}

void writeMetadata(const Metadata& metadata, ByteWriter& out) {
  out.varint(metadata.size());
  for (const auto& [key, value] : metadata) {
    out.text(key);
    out.text(value);
  }
}

struct Sections {
  std::array<std::pair<std::uint64_t, std::uint64_t>, format::kSectionCount> at;  // offset, size
};

void writeHeader(std::vector<std::byte>& bytes, const Sections& sections, const HashKey& key,
                 std::uint64_t tokens, std::uint64_t allTotal, std::uint32_t longestProbe) {
  std::byte* h = bytes.data();
  std::memcpy(h + format::kMagicAt, format::kMagic.data(), format::kMagic.size());
  format::store32(h + format::kVersionAt, format::kVersion);
  format::store32(h + format::kSectionCountAt, format::kSectionCount);
  format::store64(h + format::kFileSizeAt, bytes.size());
  format::store64(h + format::kKeyAt, key.seed);
  format::store64(h + format::kKeyAt + 8, key.word);
  format::store64(h + format::kKeyAt + 16, key.length);
  format::store64(h + format::kTokenCountAt, tokens);
  format::store64(h + format::kAllTotalAt, allTotal);
  format::store32(h + format::kLongestProbeAt, longestProbe);
  for (std::size_t s = 0; s < format::kSectionCount; ++s) {
    std::byte* entry = h + format::kFixedHeaderSize + s * format::kSectionEntrySize;
    format::store32(entry, static_cast<std::uint32_t>(s + 1));
    format::store64(entry + 8, sections.at[s].first);
    format::store64(entry + 16, sections.at[s].second);
  }
  const std::span<const std::byte> all(bytes);
  format::store32(h + format::kContentCrcAt, crc32c(all.subspan(format::kHeaderSize)));
  format::store32(h + format::kHeaderCrcAt, crc32c(all.first(format::kHeaderSize)));
}

}  // namespace

std::vector<std::byte> writeModel(const Bayes& trained, const Metadata& metadata, const HashKey& key) {
  const std::vector<const LabelEntry*> labels = sortedLabels(trained);
  const Vocabulary vocabulary = vocabularyOf(trained, labels);

  ByteWriter out;
  out.bytes.resize(format::kHeaderSize);
  Sections sections;
  auto section = [&](Section s, auto&& write) {
    const std::uint64_t from = out.bytes.size();
    write();
    sections.at[static_cast<std::size_t>(s) - 1] = {from, out.bytes.size() - from};
    out.pad();
  };
  section(Section::Metadata, [&] { writeMetadata(metadata, out); });
  section(Section::LabelNames, [&] {
    for (const LabelEntry* label : labels) out.raw(label->first);
  });
  section(Section::Labels, [&] {
    std::uint64_t name = 0;
    for (const LabelEntry* label : labels) {
      out.word(name);
      out.word(label->first.size());
      out.word(static_cast<std::uint64_t>(label->second.total()));
      out.word(label->second.size());
      out.word(static_cast<std::uint64_t>(trained.trainCount(label->first)));
      name += label->first.size();
    }
  });
  std::vector<std::uint64_t> offsets;
  section(Section::Tokens, [&] {
    ByteWriter records;
    offsets = writeRecords(vocabulary, records);
    out.bytes.insert(out.bytes.end(), records.bytes.begin(), records.bytes.end());
  });
  const Table table = tableOf(vocabulary, offsets, key);
  section(Section::Slots, [&] {
    for (const std::uint64_t slot : table.slots) out.word(slot);
  });

  const CountedSet* all = trained.allFrequencies().get();
  writeHeader(out.bytes, sections, key, vocabulary.tokens.size(),
              all ? static_cast<std::uint64_t>(all->total()) : 0, table.longestProbe);
  return std::move(out.bytes);
}

}  // namespace corvanel
