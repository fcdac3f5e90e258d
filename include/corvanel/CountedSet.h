// A multiset of strings with an up-to-date total.
#pragma once

#include <corvanel/Export.h>
#include <corvanel/Types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanel {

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
/// Copies are deep and independent; a moved-from set is empty. An empty set holds no memory.
class CORVANEL_API CountedSet {
 public:
  /// One distinct string and its count.
  using value_type = std::pair<std::string, std::int64_t>;
  using const_iterator = std::vector<value_type>::const_iterator;
  using iterator = const_iterator;

  /// An empty set.
  CountedSet() noexcept;
  /// The counted set of a token list: each distinct string with the number of times it occurs.
  explicit CountedSet(const TokenList& tokens);
  CountedSet(const CountedSet& other);
  CountedSet(CountedSet&& other) noexcept;
  CountedSet& operator=(const CountedSet& other);
  CountedSet& operator=(CountedSet&& other) noexcept;
  ~CountedSet();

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
  std::size_t size() const noexcept;
  /// The sum of the counts (repetitions included), kept up to date; O(1).
  std::int64_t total() const noexcept;
  /// Whether the set holds no string.
  bool empty() const noexcept { return size() == 0; }

  const_iterator begin() const noexcept;
  const_iterator end() const noexcept;

  /// Equal when both hold the same strings with the same counts, whatever the order.
  friend CORVANEL_API bool operator==(const CountedSet& a, const CountedSet& b);

 private:
  friend struct CountedSetInternals;  // the classifier's fast paths, in src/classifier
  struct Table;
  Table& table();

  std::unique_ptr<Table> table_;  // null while the set is empty
};

}  // namespace corvanel
