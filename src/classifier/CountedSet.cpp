#include <corvanel/CountedSet.h>

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

#include "classifier/CountedSetInternals.h"
#include "classifier/Probe.h"
#include "classifier/StringHash.h"

namespace corvanel {

namespace {

constexpr std::int64_t kMaxCount = std::numeric_limits<std::int64_t>::max();

// Adds without overflow: a count stops at the largest value. Returns what was really added.
std::int64_t saturatingAdd(std::int64_t& count, std::int64_t times) {
  const std::int64_t room = kMaxCount - count;
  const std::int64_t added = times < room ? times : room;
  count += added;
  return added;
}

// Tells which tokens of one list are the first of their string in it, with a small
// open-addressing table of positions in the list; for a sentence's worth of tokens the table
// stays on the stack and in the first-level cache.
class FirstOccurrences {
 public:
  explicit FirstOccurrences(const TokenList& tokens) : tokens_(tokens) {
    std::size_t capacity = 16;
    while (capacity < tokens.size() * 2) capacity *= 2;
    if (capacity > kInline) {
      heap_.assign(capacity, 0);
      slots_ = heap_.data();
    } else {
      std::fill(inline_, inline_ + capacity, 0);
      slots_ = inline_;
    }
    capacity_ = capacity;
  }

  // Whether tokens[i], whose hash is `hash`, is the first occurrence of its string.
  bool first(std::size_t i, std::size_t hash) {
    const std::uint64_t tag = static_cast<std::uint64_t>(hash) >> 32;
    for (Probe p(hash, capacity_);; p.next()) {
      const std::uint64_t slot = slots_[p.slot];
      if (slot == 0) {
        slots_[p.slot] = tag << 32 | (i + 1);
        return true;
      }
      if (slot >> 32 == tag && equalStrings(tokens_[(slot & 0xffffffffU) - 1], tokens_[i])) return false;
    }
  }

 private:
  static constexpr std::size_t kInline = 128;
  const TokenList& tokens_;
  std::uint64_t inline_[kInline];
  std::vector<std::uint64_t> heap_;
  std::uint64_t* slots_;
  std::size_t capacity_;
};

constexpr std::uint64_t kEmpty = 0;  // else (hash >> 32) << 32 | (position + 1)

std::uint64_t tagOf(std::size_t hash) { return static_cast<std::uint64_t>(hash) >> 32; }
std::size_t positionIn(std::uint64_t slot) { return static_cast<std::size_t>(slot & 0xffffffffU) - 1; }

// The smallest power of two, at least 16, that holds `strings` at a load of three quarters.
std::size_t capacityFor(std::size_t strings) {
  std::size_t capacity = 16;
  while (strings * 4 > capacity * 3) capacity *= 2;
  return capacity;
}

const std::vector<CountedSet::value_type> kNoEntries;

}  // namespace

// Open addressing over positions in `entries`, probed as `Probe` says, chosen by measurement
// over std::unordered_map and a general flat map (bench/HashMapBench.cpp). A slot is one word:
// the upper half of the string's hash beside the string's position, so a probe reads one word
// and, on a tag match, the entry itself, whose count sits next to its string. Nothing is ever
// removed and positions never change, so copies take the table as it is.
struct CountedSet::Table {
  std::vector<value_type> entries;
  std::vector<std::uint64_t> slots;
  std::vector<std::size_t> hashes;  // by position
  std::uint64_t total = 0;          // modulo 2^64, read back as a signed value

  explicit Table(std::size_t strings) {
    entries.reserve(strings);
    hashes.reserve(strings);
    rehash(capacityFor(strings));
  }

  // The slot that holds `s`, or the empty slot where it would go.
  std::size_t probe(std::string_view s, std::size_t hash) const {
    const std::uint64_t tag = tagOf(hash);
    for (Probe p(hash, slots.size());; p.next()) {
      const std::uint64_t slot = slots[p.slot];
      if (slot == kEmpty || (slot >> 32 == tag && equalStrings(entries[positionIn(slot)].first, s)))
        return p.slot;
    }
  }

  std::int64_t countHashed(std::string_view s, std::size_t hash) const {
    const std::uint64_t slot = slots[probe(s, hash)];
    return slot == kEmpty ? 0 : entries[positionIn(slot)].second;
  }

  // Adds `times` (> 0) to the entry of `s`, entering it first when it is new.
  void addHashed(std::string_view s, std::size_t hash, std::int64_t times) {
    std::int64_t& count = entries[positionOf(s, hash)].second;
    total += static_cast<std::uint64_t>(saturatingAdd(count, times));
  }

  // The position of `s`, entering it with count 0 when it is new.
  std::size_t positionOf(std::string_view s, std::size_t hash) {
    std::size_t i = probe(s, hash);
    if (slots[i] != kEmpty) return positionIn(slots[i]);
    const std::size_t position = entries.size();
    if ((position + 1) * 4 > slots.size() * 3) {
      rehash(capacityFor(position + 1));
      i = probe(s, hash);
    }
    entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(s), std::forward_as_tuple(0));
    hashes.push_back(hash);
    // A set holds fewer than 2^32 - 1 strings, far beyond what memory allows.
    slots[i] = tagOf(hash) << 32 | (position + 1);
    return position;
  }

  void rehash(std::size_t capacity) {
    slots.assign(capacity, kEmpty);
    for (std::size_t position = 0; position < hashes.size(); ++position) {
      Probe p(hashes[position], capacity);
      while (slots[p.slot] != kEmpty) p.next();
      slots[p.slot] = tagOf(hashes[position]) << 32 | (position + 1);
    }
  }

  // The classifier looks many strings up in one large set at a time: most probes miss the
  // cache, so the loop runs two stages ahead, fetching the slot of a string eight places on
  // and, once a slot four places on has arrived, the entry it names.
  void countEach(const Table& strings, std::int64_t* counts) const {
    lookUpEach(strings, [&](std::size_t d, std::uint64_t slot) {
      counts[d] = slot == kEmpty ? 0 : entries[positionIn(slot)].second;
    });
  }

  void positionsOf(const Table& strings, std::uint32_t* positions) const {
    lookUpEach(strings, [&](std::size_t d, std::uint64_t slot) {
      positions[d] =
          slot == kEmpty ? CountedSetInternals::kAbsent : static_cast<std::uint32_t>(positionIn(slot));
    });
  }

  // found(d, slot) with the slot that holds the d-th string of `strings`, or an empty one.
  template <typename Found>
  void lookUpEach(const Table& strings, Found&& found) const {
    constexpr std::size_t kSlotsAhead = 8;
    constexpr std::size_t kEntriesAhead = 4;
    const std::size_t n = strings.entries.size();
    const std::size_t mask = slots.size() - 1;
    const std::size_t* hash = strings.hashes.data();
    for (std::size_t d = 0; d < n && d < kSlotsAhead; ++d) __builtin_prefetch(&slots[hash[d] & mask]);
    for (std::size_t d = 0; d < n; ++d) {
      if (d + kSlotsAhead < n) __builtin_prefetch(&slots[hash[d + kSlotsAhead] & mask]);
      if (d + kEntriesAhead < n) {
        const std::uint64_t slot = slots[hash[d + kEntriesAhead] & mask];
        if (slot != kEmpty) __builtin_prefetch(&entries[positionIn(slot)]);
      }
      found(d, slots[probe(strings.entries[d].first, hash[d])]);
    }
  }
};

CountedSet::CountedSet() noexcept = default;
CountedSet::~CountedSet() = default;
CountedSet::CountedSet(CountedSet&& other) noexcept = default;
CountedSet& CountedSet::operator=(CountedSet&& other) noexcept = default;

CountedSet::CountedSet(const CountedSet& other)
    : table_(other.table_ ? std::make_unique<Table>(*other.table_) : nullptr) {}

CountedSet& CountedSet::operator=(const CountedSet& other) {
  if (this != &other) table_ = other.table_ ? std::make_unique<Table>(*other.table_) : nullptr;
  return *this;
}

CountedSet::CountedSet(const TokenList& tokens) {
  if (tokens.empty()) return;
  table_ = std::make_unique<Table>(tokens.size());
  const HashKey& key = processHashKey();
  for (const std::string& token : tokens) table_->addHashed(token, hashString(token, key), 1);
}

CountedSet::Table& CountedSet::table() {
  if (!table_) table_ = std::make_unique<Table>(1);
  return *table_;
}

std::size_t CountedSet::size() const noexcept { return table_ ? table_->entries.size() : 0; }

std::int64_t CountedSet::total() const noexcept {
  return table_ ? static_cast<std::int64_t>(table_->total) : 0;
}

CountedSet::const_iterator CountedSet::begin() const noexcept {
  return table_ ? table_->entries.begin() : kNoEntries.begin();
}

CountedSet::const_iterator CountedSet::end() const noexcept {
  return table_ ? table_->entries.end() : kNoEntries.end();
}

std::int64_t CountedSet::count(std::string_view s) const {
  return table_ ? table_->countHashed(s, hashString(s, processHashKey())) : 0;
}

void CountedSet::add(std::string_view s, std::int64_t times) {
  if (times > 0) table().addHashed(s, hashString(s, processHashKey()), times);
}

void CountedSet::unionMerge(const CountedSet& other) {
  if (!other.table_) return;
  if (&other == this) {
    for (value_type& entry : table_->entries)
      table_->total += static_cast<std::uint64_t>(saturatingAdd(entry.second, 1));
    return;
  }
  Table& into = table();
  const Table& from = *other.table_;
  for (std::size_t position = 0; position < from.entries.size(); ++position)
    into.addHashed(from.entries[position].first, from.hashes[position], 1);
}

bool operator==(const CountedSet& a, const CountedSet& b) {
  if (a.size() != b.size() || a.total() != b.total()) return false;
  for (const auto& [string, count] : a) {
    if (b.count(string) != count) return false;
  }
  return true;
}

// ---- The classifier's paths ---------------------------------------------------------------------

void CountedSetInternals::countEach(const CountedSet& set, const CountedSet& strings, std::int64_t* counts) {
  if (!strings.table_) return;
  if (!set.table_) {
    std::fill(counts, counts + strings.size(), 0);
    return;
  }
  set.table_->countEach(*strings.table_, counts);
}

void CountedSetInternals::positionsIn(const CountedSet& set, const CountedSet& strings,
                                      std::uint32_t* positions) {
  if (!strings.table_) return;
  if (!set.table_) {
    std::fill(positions, positions + strings.size(), kAbsent);
    return;
  }
  set.table_->positionsOf(*strings.table_, positions);
}

void CountedSetInternals::addOccurrences(CountedSet& set, const TokenList& tokens, CountedSet* distinct) {
  if (tokens.empty()) return;
  CountedSet::Table& table = set.table();
  FirstOccurrences seen(tokens);
  const HashKey& key = processHashKey();
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    const std::size_t hash = hashString(token, key);
    table.addHashed(token, hash, 1);
    if (distinct && seen.first(i, hash)) distinct->table().addHashed(token, hash, 1);
  }
}

std::size_t CountedSetInternals::hashOf(std::string_view s) noexcept {
  return hashString(s, processHashKey());
}

std::size_t CountedSetInternals::probeLength(const CountedSet& set, std::string_view s) {
  if (!set.table_) return 0;
  const CountedSet::Table& table = *set.table_;
  const std::size_t hash = hashOf(s);
  const std::size_t found = table.probe(s, hash);
  std::size_t length = 1;
  for (Probe p(hash, table.slots.size()); p.slot != found; p.next()) ++length;
  return length;
}

}  // namespace corvanel
