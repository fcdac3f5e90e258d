// The classifier's fast paths into the counted set, which are not part of its API: they hash
// each string once and hand the hash on from one set to the next.
#pragma once

#include <corvanel/CountedSet.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvanel {

struct CountedSetInternals {
  // counts[i] = the count in `set` of the i-th string of `strings`, in its iteration order.
  static void countEach(const CountedSet& set, const CountedSet& strings, std::int64_t* counts);
  // A position that no string holds.
  static constexpr std::uint32_t kAbsent = ~std::uint32_t{0};
  // positions[i] = the position in `set`'s iteration order of the i-th string of `strings`, in
  // its iteration order, or kAbsent when `set` does not hold it: each string looked up with the
  // hash `strings` keeps, none hashed again.
  static void positionsIn(const CountedSet& set, const CountedSet& strings, std::uint32_t* positions);
  // Adds every token once to `set`, and each distinct token once to `distinct` (when not null):
  // one pass, each token hashed once, no intermediate set.
  static void addOccurrences(CountedSet& set, const TokenList& tokens, CountedSet* distinct);

  // The hash the sets use in this process.
  static std::size_t hashOf(std::string_view s) noexcept;
  // The number of slots a look-up of `s` in `set` reads: what a string costs.
  static std::size_t probeLength(const CountedSet& set, std::string_view s);
};

}  // namespace corvanel
