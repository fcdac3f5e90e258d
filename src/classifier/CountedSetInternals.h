// The classifier's access to the counted set's hashed paths, which are not part of its API.
#pragma once

#include <corvanel/CountedSet.h>

namespace corvanel {

struct CountedSetInternals {
  static std::size_t hashAt(const CountedSet& set, std::size_t position) { return set.hashAt(position); }
  static std::int64_t countHashed(const CountedSet& set, std::string_view s, std::size_t hash) {
    return set.countHashed(s, hash);
  }
  static void countEach(const CountedSet& set, const CountedSet& strings, std::int64_t* counts) {
    set.countEach(strings, counts);
  }
  static std::size_t hashOf(std::string_view s) { return CountedSet::hashOf(s); }
  static std::size_t probeLength(const CountedSet& set, std::string_view s) { return set.probeLength(s); }
  static void addOccurrences(CountedSet& set, const TokenList& tokens, CountedSet* distinct) {
    set.addOccurrences(tokens, distinct);
  }
};

}  // namespace corvanel
