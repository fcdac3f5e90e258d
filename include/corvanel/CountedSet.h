// A multiset of strings with an up-to-date total.
#pragma once

#include <corvanel/Export.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanel {

struct CountedSetInternals;

/// An ordered sequence of strings; a string may repeat and the empty string may occur.
using TokenList = std::vector<std::string>;

/// A multiset of strings: each distinct string is held with a positive count, and a string that
/// is not held counts 0.
///
///     corvanel::CountedSet set({"good", "good", "fun"});
///     set.count("good");   // 2
///     set.count("bad");    // 0
///     set.total();         // 3: every occurrence, repetitions included
///     set.size();          // 2: distinct strings
///     for (auto&& [string, count] : set) { ... }   // each distinct string once
///
/// The total is kept up to date by every change, so asking for it costs O(1). It is the sum of
/// the counts in 64-bit two's-complement arithmetic, so that any narrower total derived from it
/// (the classifier's 32-bit totals) is exactly the true sum modulo its width. A single count
/// never overflows: it stops at the largest 64-bit value.
///
/// Iteration visits each distinct string once, in an order that is not part of the contract.
/// Strings are hashed with a key drawn at random once per process, so that a list of strings
/// made in advance to collide costs what any other list of as many strings costs.
/// Strings are compared exactly: byte for byte, case-sensitive, with no normalisation.
/// Copies are deep and independent; a moved-from set is empty.
class CORVANEL_API CountedSet {
 public:
  /// One distinct string and its count.
  using value_type = std::pair<std::string, std::int64_t>;
  using const_iterator = std::vector<value_type>::const_iterator;
  using iterator = const_iterator;

  /// An empty set.
  CountedSet();
  /// The counted set of a token list: each distinct string with the number of times it occurs.
  explicit CountedSet(const TokenList& tokens);
  CountedSet(const CountedSet& other) = default;
  CountedSet(CountedSet&& other) noexcept;
  CountedSet& operator=(const CountedSet& other) = default;
  CountedSet& operator=(CountedSet&& other) noexcept;
  ~CountedSet() = default;

  /// The count of `s`; 0 when the set does not hold it.
  std::int64_t count(std::string_view s) const;
  /// Whether the set holds `s`.
  bool contains(std::string_view s) const { return count(s) != 0; }

  /// Adds `times` occurrences of `s`, entering it if it is new. Counts are positive by
  /// definition, so a `times` of zero or less changes nothing.
  void add(std::string_view s, std::int64_t times = 1);

  /// Merge by union: adds exactly 1 to the count of each distinct string of `other`, however
  /// large its count there.
  void unionMerge(const CountedSet& other);

  /// The number of distinct strings.
  std::size_t size() const { return entries_.size(); }
  /// The sum of the counts (repetitions included), kept up to date; O(1).
  std::int64_t total() const { return static_cast<std::int64_t>(total_); }
  /// Whether the set holds no string.
  bool empty() const { return entries_.empty(); }

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  /// Equal when both hold the same strings with the same counts, whatever the order.
  friend CORVANEL_API bool operator==(const CountedSet& a, const CountedSet& b);

 private:
  friend struct CountedSetInternals;  // the classifier's access to the paths below

  // The classifier's fast paths: they hash each string once and hand the hash on.
  static std::size_t hashOf(std::string_view s) noexcept;
  // The hash of the entry at `position` in iteration order.
  std::size_t hashAt(std::size_t position) const { return hashes_[position]; }
  std::int64_t countHashed(std::string_view s, std::size_t hash) const;
  // Adds `times` (> 0) to the entry of `s`, entering it first when it is new.
  void addHashed(std::string_view s, std::size_t hash, std::int64_t times);
  // Adds every token once, and each distinct token once to `distinct` (when not null): one pass,
  // each token hashed once, no intermediate set.
  void addOccurrences(const TokenList& tokens, CountedSet* distinct);
  // counts[i] = the count here of the i-th string of `strings`, in its iteration order.
  void countEach(const CountedSet& strings, std::int64_t* counts) const;
  // Adds 1 to `distinct` for each distinct string of this set.
  void mergeInto(CountedSet& distinct) const;
  // The slot that holds `s`, or the empty slot where it would go; the table is not empty.
  std::size_t probe(std::string_view s, std::size_t hash) const;
  // The number of slots a look-up of `s` reads: what a string costs, for the tests.
  std::size_t probeLength(std::string_view s) const;
  // The position in entries_ of `s`, or -1 when it is not held.
  std::ptrdiff_t find(std::string_view s, std::size_t hash) const;
  // The position of `s`, entering it with count 0 when it is new.
  std::size_t positionOf(std::string_view s, std::size_t hash);
  void reserve(std::size_t strings);
  void rehash(std::size_t capacity);
  void place(std::size_t hash, std::size_t position);

  // An open-addressing table of positions in entries_; see the implementation.
  std::vector<value_type> entries_;
  std::vector<std::uint64_t> slots_;
  std::vector<std::size_t> hashes_;  // by position
  std::uint64_t total_ = 0;          // modulo 2^64, read back as a signed value
};

}  // namespace corvanel
