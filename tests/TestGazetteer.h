// A gazetteer as the trainer holds one, whole keys in a map, for the tests of the look-ups and of
// the rules after decoding that read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "text/tagger/Features.h"
#include "text/tagger/TaggerModel.h"

namespace corvanel::testing {

// The gazetteer's key of a run of words.
inline std::uint64_t runKey(const std::vector<std::string_view>& words) {
  using tagger::Gazetteer;
  std::uint64_t key = Gazetteer::key(tagger::describe(words[0]).lower);
  for (std::size_t k = 1; k < words.size(); ++k)
    key = Gazetteer::extend(key, tagger::describe(words[k]).lower);
  return key;
}

struct Listed {
  std::map<std::uint64_t, std::uint32_t> entries;
  void add(const std::vector<std::string_view>& words, std::uint32_t bits) {
    for (std::size_t n = 1; n < words.size(); ++n)
      entries[runKey({words.begin(), words.begin() + static_cast<std::ptrdiff_t>(n)})] |=
          tagger::kListedLonger;
    entries[runKey(words)] |= bits;
  }
  std::uint32_t find(std::uint64_t key) const {
    const auto it = entries.find(key);
    return it == entries.end() ? 0 : it->second;
  }
  bool empty() const { return entries.empty(); }
};

}  // namespace corvanel::testing
