#include <corvanel/CountedSet.h>

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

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

// The probe sequence of every table here: from the home slot, steps of 1, 2, 3, ... slots
// (triangular numbers), which visit every slot of a power-of-two table. Unlike slot-by-slot
// probing, strings whose home slots are near each other follow different paths, so runs of
// occupied slots do not merge into long clusters.
struct Probe {
  std::size_t slot;
  std::size_t mask;
  std::size_t step = 1;

  Probe(std::size_t hash, std::size_t capacity) : slot(hash & (capacity - 1)), mask(capacity - 1) {}
  void next() { slot = (slot + step++) & mask; }
};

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

}  // namespace

// The table is open addressing, probed as `Probe` says, over positions in entries_, chosen by
// measurement over std::unordered_map and a general flat map (bench/HashMapBench.cpp). A slot is
// one word: the upper half of the string's hash beside the string's position, so a probe reads
// one word and, on a tag match, the entry itself, whose count sits next to its string. Nothing is
// ever removed and positions never change, so copies and moves take the table as it is.
namespace {

constexpr std::uint64_t kEmpty = 0;  // else (hash >> 32) << 32 | (position + 1)

std::uint64_t tagOf(std::size_t hash) { return static_cast<std::uint64_t>(hash) >> 32; }
std::size_t positionIn(std::uint64_t slot) { return static_cast<std::size_t>(slot & 0xffffffffU) - 1; }

// The smallest power of two, at least 16, that holds `strings` at a load of three quarters.
std::size_t capacityFor(std::size_t strings) {
  std::size_t capacity = 16;
  while (strings * 4 > capacity * 3) capacity *= 2;
  return capacity;
}

}  // namespace

CountedSet::CountedSet() = default;

CountedSet::CountedSet(const TokenList& tokens) {
  reserve(tokens.size());
  const HashKey& key = processHashKey();
  for (const std::string& token : tokens) addHashed(token, hashString(token, key), 1);
}

CountedSet::CountedSet(CountedSet&& other) noexcept
    : entries_(std::exchange(other.entries_, {})),
      slots_(std::exchange(other.slots_, {})),
      hashes_(std::exchange(other.hashes_, {})),
      total_(std::exchange(other.total_, 0)) {}

CountedSet& CountedSet::operator=(CountedSet&& other) noexcept {
  if (this != &other) {
    entries_ = std::exchange(other.entries_, {});
    slots_ = std::exchange(other.slots_, {});
    hashes_ = std::exchange(other.hashes_, {});
    total_ = std::exchange(other.total_, 0);
  }
  return *this;
}

void CountedSet::reserve(std::size_t strings) {
  entries_.reserve(strings);
  hashes_.reserve(strings);
  const std::size_t capacity = capacityFor(strings);
  if (capacity > slots_.size()) rehash(capacity);
}

void CountedSet::rehash(std::size_t capacity) {
  slots_.assign(capacity, kEmpty);
  for (std::size_t position = 0; position < hashes_.size(); ++position) place(hashes_[position], position);
}

void CountedSet::place(std::size_t hash, std::size_t position) {
  Probe p(hash, slots_.size());
  while (slots_[p.slot] != kEmpty) p.next();
  // A set holds fewer than 2^32 - 1 strings, far beyond what memory allows.
  slots_[p.slot] = tagOf(hash) << 32 | (position + 1);
}

std::size_t CountedSet::hashOf(std::string_view s) noexcept { return hashString(s, processHashKey()); }

std::size_t CountedSet::probe(std::string_view s, std::size_t hash) const {
  const std::uint64_t tag = tagOf(hash);
  for (Probe p(hash, slots_.size());; p.next()) {
    const std::uint64_t slot = slots_[p.slot];
    if (slot == kEmpty || (slot >> 32 == tag && equalStrings(entries_[positionIn(slot)].first, s)))
      return p.slot;
  }
}

std::size_t CountedSet::probeLength(std::string_view s) const {
  if (slots_.empty()) return 0;
  const std::size_t hash = hashOf(s);
  const std::size_t found = probe(s, hash);
  std::size_t length = 1;
  for (Probe p(hash, slots_.size()); p.slot != found; p.next()) ++length;
  return length;
}

std::ptrdiff_t CountedSet::find(std::string_view s, std::size_t hash) const {
  if (slots_.empty()) return -1;
  const std::uint64_t slot = slots_[probe(s, hash)];
  return slot == kEmpty ? -1 : static_cast<std::ptrdiff_t>(positionIn(slot));
}

std::int64_t CountedSet::countHashed(std::string_view s, std::size_t hash) const {
  const std::ptrdiff_t position = find(s, hash);
  return position < 0 ? 0 : entries_[static_cast<std::size_t>(position)].second;
}

// The classifier looks many strings up in one large set at a time: most probes miss the cache,
// so the loop runs two stages ahead, fetching the slot of a string eight places on and, once a
// slot four places on has arrived, the entry it names.
void CountedSet::countEach(const CountedSet& strings, std::int64_t* counts) const {
  const std::size_t n = strings.size();
  if (slots_.empty()) {
    std::fill(counts, counts + n, 0);
    return;
  }
  constexpr std::size_t kSlotsAhead = 8;
  constexpr std::size_t kEntriesAhead = 4;
  const std::size_t mask = slots_.size() - 1;
  const std::size_t* hashes = strings.hashes_.data();
  for (std::size_t d = 0; d < n && d < kSlotsAhead; ++d) __builtin_prefetch(&slots_[hashes[d] & mask]);
  for (std::size_t d = 0; d < n; ++d) {
    if (d + kSlotsAhead < n) __builtin_prefetch(&slots_[hashes[d + kSlotsAhead] & mask]);
    if (d + kEntriesAhead < n) {
      const std::uint64_t slot = slots_[hashes[d + kEntriesAhead] & mask];
      if (slot != kEmpty) __builtin_prefetch(&entries_[(slot & 0xffffffffU) - 1]);
    }
    counts[d] = countHashed(strings.entries_[d].first, hashes[d]);
  }
}

std::int64_t CountedSet::count(std::string_view s) const { return countHashed(s, hashOf(s)); }

void CountedSet::add(std::string_view s, std::int64_t times) {
  if (times > 0) addHashed(s, hashOf(s), times);
}

std::size_t CountedSet::positionOf(std::string_view s, std::size_t hash) {
  if (slots_.empty()) rehash(capacityFor(1));
  std::size_t i = probe(s, hash);
  if (slots_[i] != kEmpty) return positionIn(slots_[i]);
  const std::size_t position = entries_.size();
  if ((position + 1) * 4 > slots_.size() * 3) {
    rehash(capacityFor(position + 1));
    i = probe(s, hash);
  }
  entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(s), std::forward_as_tuple(0));
  hashes_.push_back(hash);
  // A set holds fewer than 2^32 - 1 strings, far beyond what memory allows.
  slots_[i] = tagOf(hash) << 32 | (position + 1);
  return position;
}

void CountedSet::addHashed(std::string_view s, std::size_t hash, std::int64_t times) {
  std::int64_t& count = entries_[positionOf(s, hash)].second;
  total_ += static_cast<std::uint64_t>(saturatingAdd(count, times));
}

void CountedSet::addOccurrences(const TokenList& tokens, CountedSet* distinct) {
  FirstOccurrences seen(tokens);
  const HashKey& key = processHashKey();
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    const std::size_t hash = hashString(token, key);
    std::int64_t& count = entries_[positionOf(token, hash)].second;
    total_ += static_cast<std::uint64_t>(saturatingAdd(count, 1));
    if (distinct && seen.first(i, hash)) distinct->addHashed(token, hash, 1);
  }
}

void CountedSet::mergeInto(CountedSet& distinct) const {
  std::size_t position = 0;
  for (const value_type& entry : entries_) distinct.addHashed(entry.first, hashAt(position++), 1);
}

void CountedSet::unionMerge(const CountedSet& other) {
  if (&other == this) {
    for (value_type& entry : entries_) total_ += static_cast<std::uint64_t>(saturatingAdd(entry.second, 1));
    return;
  }
  other.mergeInto(*this);
}

bool operator==(const CountedSet& a, const CountedSet& b) {
  if (a.size() != b.size() || a.total_ != b.total_) return false;
  for (const auto& [string, count] : a) {
    if (b.count(string) != count) return false;
  }
  return true;
}

}  // namespace corvanel
