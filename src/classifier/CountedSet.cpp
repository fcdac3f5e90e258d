#include <absl/container/flat_hash_map.h>
#include <corvanel/CountedSet.h>

#include <limits>

namespace corvanel {

// Chosen over std::unordered_map by measurement (bench/HashMapBench.cpp): an open-addressing
// table of views into the entries, whose strings never move.
struct CountedSet::Index {
  absl::flat_hash_map<std::string_view, std::int64_t*> slots;
};

namespace {

constexpr std::int64_t kMaxCount = std::numeric_limits<std::int64_t>::max();

// Adds without overflow: a count stops at the largest value. Returns what was really added.
std::int64_t saturatingAdd(std::int64_t& count, std::int64_t times) {
  const std::int64_t room = kMaxCount - count;
  const std::int64_t added = times < room ? times : room;
  count += added;
  return added;
}

}  // namespace

CountedSet::CountedSet() = default;

CountedSet::CountedSet(const TokenList& tokens) {
  index_ = std::make_unique<Index>();
  index_->slots.reserve(tokens.size());
  for (const std::string& token : tokens) addPositive(token, 1);
}

CountedSet::CountedSet(const CountedSet& other) : entries_(other.entries_), total_(other.total_) {
  rebuildIndex();
}

CountedSet::CountedSet(CountedSet&& other) noexcept
    : entries_(std::move(other.entries_)), index_(std::move(other.index_)), total_(other.total_) {
  other.entries_.clear();
  other.total_ = 0;
}

CountedSet& CountedSet::operator=(const CountedSet& other) {
  if (this != &other) {
    entries_ = other.entries_;
    total_ = other.total_;
    rebuildIndex();
  }
  return *this;
}

CountedSet& CountedSet::operator=(CountedSet&& other) noexcept {
  if (this != &other) {
    entries_ = std::move(other.entries_);
    index_ = std::move(other.index_);
    total_ = other.total_;
    other.entries_.clear();
    other.total_ = 0;
  }
  return *this;
}

CountedSet::~CountedSet() = default;

void CountedSet::rebuildIndex() {
  if (entries_.empty()) {
    index_.reset();
    return;
  }
  index_ = std::make_unique<Index>();
  index_->slots.reserve(entries_.size());
  for (value_type& entry : entries_) index_->slots.emplace(entry.first, &entry.second);
}

std::int64_t* CountedSet::find(std::string_view s) const {
  if (!index_) return nullptr;
  const auto it = index_->slots.find(s);
  return it == index_->slots.end() ? nullptr : it->second;
}

std::int64_t CountedSet::count(std::string_view s) const {
  const std::int64_t* slot = find(s);
  return slot ? *slot : 0;
}

void CountedSet::add(std::string_view s, std::int64_t times) {
  if (times > 0) addPositive(s, times);
}

void CountedSet::addPositive(std::string_view s, std::int64_t times) {
  if (!index_) index_ = std::make_unique<Index>();
  // A new string is keyed on its entry's own copy: `s` may be a caller's temporary.
  const auto it = index_->slots.lazy_emplace(s, [&](const auto& construct) {
    value_type& entry = entries_.emplace_back(std::string(s), 0);
    construct(std::string_view(entry.first), &entry.second);
  });
  total_ += static_cast<std::uint64_t>(saturatingAdd(*it->second, times));
}

void CountedSet::unionMerge(const CountedSet& other) {
  if (&other == this) {
    for (value_type& entry : entries_) total_ += static_cast<std::uint64_t>(saturatingAdd(entry.second, 1));
    return;
  }
  for (const value_type& entry : other.entries_) addPositive(entry.first, 1);
}

bool operator==(const CountedSet& a, const CountedSet& b) {
  if (a.size() != b.size() || a.total_ != b.total_) return false;
  for (const auto& [string, count] : a) {
    if (b.count(string) != count) return false;
  }
  return true;
}

}  // namespace corvanel
