#include "classifier/ModelWriter.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "classifier/CountedSetInternals.h"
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

// Eight bytes of `s` from `from`, the first the most significant, zeros past its end: keys whose
// order is the strings' byte order, up to ties between strings that share those bytes.
std::uint64_t bytesAt(std::string_view s, std::size_t from) {
  std::uint64_t key = 0;
  const std::size_t end = std::min<std::size_t>(s.size(), from + 8);
  for (std::size_t i = from; i < end; ++i)
    key |= std::uint64_t{static_cast<unsigned char>(s[i])} << (56 - 8 * (i - from));
  return key;
}

// The ranks of `strings` in byte order: rank[i] is the place of strings[i] among them. Sorting
// on the first sixteen bytes, held beside the index, settles nearly every comparison without
// reading the strings, each from memory of its own.
std::vector<std::uint32_t> byteOrderRanks(const std::vector<std::string_view>& strings) {
  struct Keyed {
    std::uint64_t first;
    std::uint64_t second;
    std::uint32_t id;
  };
  std::vector<Keyed> keyed(strings.size());
  for (std::uint32_t id = 0; id < strings.size(); ++id)
    keyed[id] = {bytesAt(strings[id], 0), bytesAt(strings[id], 8), id};
  std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    if (a.first != b.first) return a.first < b.first;
    if (a.second != b.second) return a.second < b.second;
    // Equal keys leave the strings themselves to tell ("ab" and "ab\0" share them).
    return strings[a.id] < strings[b.id];
  });
  std::vector<std::uint32_t> rank(strings.size());
  for (std::uint32_t r = 0; r < keyed.size(); ++r) rank[keyed[r].id] = r;
  return rank;
}

// Ids of every string of the classifier: a string's position in allFrequencies, which training
// keeps as the union of the labels' strings, each label's strings looked up there with the
// hashes their sets keep. A string under a label that allFrequencies lacks (a classifier put
// together otherwise) takes an id after those.
struct Ids {
  std::vector<std::string_view> strings;             // by id
  std::vector<std::vector<std::uint32_t>> ofLabels;  // [label][position in its set]
};

Ids idsOf(const CountedSet* all, const std::vector<const LabelEntry*>& labels) {
  Ids ids;
  if (all) {
    ids.strings.reserve(all->size());
    for (const auto& [s, count] : *all) ids.strings.push_back(s);
  }
  const CountedSet none;
  std::unordered_map<std::string_view, std::uint32_t, StringHash, std::equal_to<>> others;
  ids.ofLabels.resize(labels.size());
  for (std::size_t l = 0; l < labels.size(); ++l) {
    const CountedSet& set = labels[l]->second;
    std::vector<std::uint32_t>& positions = ids.ofLabels[l];
    positions.resize(set.size());
    CountedSetInternals::positionsIn(all ? *all : none, set, positions.data());
    auto entry = set.begin();
    for (std::uint32_t& position : positions) {
      const std::string_view s = (entry++)->first;
      if (position != CountedSetInternals::kAbsent) continue;
      const auto [found, added] = others.emplace(s, static_cast<std::uint32_t>(ids.strings.size()));
      if (added) ids.strings.push_back(s);
      position = found->second;
    }
  }
  return ids;
}

Vocabulary vocabularyOf(const Bayes& trained, const std::vector<const LabelEntry*>& labels) {
  const CountedSet* all = trained.allFrequencies().get();
  const Ids ids = idsOf(all, labels);
  const std::vector<std::uint32_t> rank = byteOrderRanks(ids.strings);

  Vocabulary v;
  v.tokens.resize(ids.strings.size());
  for (std::uint32_t id = 0; id < ids.strings.size(); ++id) v.tokens[rank[id]] = ids.strings[id];
  v.allCounts.assign(v.tokens.size(), 0);
  if (all) {
    std::uint32_t id = 0;
    for (const auto& [s, count] : *all) v.allCounts[rank[id++]] = count;
  }
  // Postings grouped by token: count them, lay out the groups, then fill each in label order.
  v.postingsFrom.assign(v.tokens.size() + 1, 0);
  for (const std::vector<std::uint32_t>& positions : ids.ofLabels) {
    for (const std::uint32_t id : positions) ++v.postingsFrom[rank[id] + 1];
  }
  std::partial_sum(v.postingsFrom.begin(), v.postingsFrom.end(), v.postingsFrom.begin());
  v.postings.resize(v.postingsFrom.back());
  std::vector<std::size_t> next(v.postingsFrom.begin(), v.postingsFrom.end() - 1);
  for (std::uint32_t l = 0; l < labels.size(); ++l) {
    auto entry = labels[l]->second.begin();
    for (const std::uint32_t id : ids.ofLabels[l]) v.postings[next[rank[id]]++] = {l, (entry++)->second};
  }
  return v;
}

// Each token's record: its string, its count in allFrequencies, then its postings, each the gap
// to the previous label index and the count. Returns where each record starts, from the first.
std::vector<std::uint64_t> writeRecords(const Vocabulary& v, ByteWriter& out) {
  const std::size_t from = out.bytes.size();
  std::vector<std::uint64_t> offsets(v.tokens.size());
  for (std::size_t t = 0; t < v.tokens.size(); ++t) {
    offsets[t] = out.bytes.size() - from;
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

// The smallest power of two, at least 8 (version 1) or a group (version 2), that holds `tokens`
// at a load of three quarters.
std::uint64_t capacityFor(std::size_t tokens, std::uint32_t version) {
  std::uint64_t capacity = version >= format::kVersion2 ? format::kMinimumGroupedSlots : 8;
  while (tokens * 4 > capacity * 3) capacity *= 2;
  return capacity;
}

// Version 1's slots (tag and offset + 1), or version 2's tags and offsets.
struct Table {
  std::vector<std::uint64_t> slots;
  std::vector<std::uint8_t> tags;
  std::uint32_t longestProbe = 0;
};

// The commonest tokens go in first, so that they take their home slots and a document's look-ups,
// most of them for common words, end at the first slot they read; ties in byte order, so the table
// depends only on the counts, the tokens and the key.
std::vector<std::uint32_t> entryOrder(const Vocabulary& v) {
  std::vector<std::uint32_t> order(v.tokens.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return v.allCounts[a] > v.allCounts[b]; });
  return order;
}

// Version 2: each token in the first free slot of the first group of its probe that has one.
Table groupedTableOf(const Vocabulary& v, const std::vector<std::uint64_t>& offsets, const HashKey& key) {
  Table table;
  const std::uint64_t capacity = capacityFor(v.tokens.size(), format::kVersion2);
  table.slots.assign(capacity, 0);
  table.tags.assign(capacity, 0);
  for (const std::uint32_t t : entryOrder(v)) {
    const std::uint64_t hash = hashStringPadded(v.tokens[t], key);
    std::uint32_t length = 1;
    for (Probe p(hash, capacity / format::kGroupSize);; p.next(), ++length) {
      const std::uint8_t* group = table.tags.data() + p.slot * format::kGroupSize;
      const auto free = std::find(group, group + format::kGroupSize, std::uint8_t{0});
      if (free == group + format::kGroupSize) continue;
      const auto slot = static_cast<std::size_t>(free - table.tags.data());
      table.tags[slot] = format::groupTag(hash);
      table.slots[slot] = offsets[t];
      break;
    }
    table.longestProbe = std::max(table.longestProbe, length);
  }
  return table;
}

Table tableOf(const Vocabulary& v, const std::vector<std::uint64_t>& offsets, const HashKey& key,
              std::uint32_t version) {
  if (version >= format::kVersion2) return groupedTableOf(v, offsets, key);
  Table table;
  table.slots.assign(capacityFor(v.tokens.size(), version), 0);
  for (const std::uint32_t t : entryOrder(v)) {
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

// About the size of the model, a little over for small counts: its bytes are reserved once, so
// that a large vocabulary is not copied as the buffer grows.
std::size_t likelySize(const Vocabulary& v, const std::vector<const LabelEntry*>& labels,
                       const Metadata& metadata) {
  std::size_t size = format::kHeaderSize + 64 * format::kSectionCount + 48 * labels.size();
  for (const auto& [key, value] : metadata) size += key.size() + value.size() + 20;
  for (const LabelEntry* label : labels) size += label->first.size();
  for (const std::string_view token : v.tokens) size += token.size() + 4;
  return size + 4 * v.postings.size() + 9 * capacityFor(v.tokens.size(), format::kVersion2);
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

void writeHeader(std::vector<std::byte>& bytes, std::uint32_t version, const Sections& sections,
                 const HashKey& key, std::uint64_t tokens, std::uint64_t allTotal,
                 std::uint32_t longestProbe) {
  std::byte* h = bytes.data();
  std::memcpy(h + format::kMagicAt, format::kMagic.data(), format::kMagic.size());
  format::store32(h + format::kVersionAt, version);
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

std::vector<std::byte> writeModel(const Bayes& trained, const Metadata& metadata, const HashKey& key,
                                  std::uint32_t version) {
  const std::vector<const LabelEntry*> labels = sortedLabels(trained);
  const Vocabulary vocabulary = vocabularyOf(trained, labels);

  ByteWriter out;
  out.bytes.reserve(likelySize(vocabulary, labels, metadata));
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
  section(Section::Tokens, [&] { offsets = writeRecords(vocabulary, out); });
  const Table table = tableOf(vocabulary, offsets, key, version);
  section(Section::Slots, [&] {
    if (version < format::kVersion2) {
      for (const std::uint64_t slot : table.slots) out.word(slot);
      return;
    }
    for (const std::uint8_t tag : table.tags) out.bytes.push_back(std::byte{tag});
    const std::size_t width =
        format::groupEntrySize(sections.at[static_cast<std::size_t>(Section::Tokens) - 1].second);
    for (const std::uint64_t offset : table.slots) {
      if (width == 4) {
        out.bytes.resize(out.bytes.size() + 4);
        format::store32(out.bytes.data() + out.bytes.size() - 4, static_cast<std::uint32_t>(offset));
      } else {
        out.word(offset);
      }
    }
  });

  const CountedSet* all = trained.allFrequencies().get();
  writeHeader(out.bytes, version, sections, key, vocabulary.tokens.size(),
              all ? static_cast<std::uint64_t>(all->total()) : 0, table.longestProbe);
  return std::move(out.bytes);
}

}  // namespace corvanel
