// The gazetteer that the trainer compiles into the model: names of people, places and
// organisations from word lists outside the treebank, keyed as the tagger looks them up.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvanel::tools {

/// Where the lists are; an empty path leaves that list out. WordNet also gives the dictionary
/// classes of words (tagger::kDictionaryNoun and the rest); the word list and WordNet together
/// tell which one-word proper words and city names are common words too, and those are left out.
struct GazetteerSources {
  std::string wordnet;     ///< WordNet's dictionary folder (data.noun)
  std::string people;      ///< given and family names: one person provider's file, or their folder (see .cpp)
  std::string zones;       ///< the time zone database's folder (zone.tab, iso3166.tab)
  std::string dictionary;  ///< a word list, one word a line
  std::string cities;      ///< a JSON array of objects whose "name" is a city's name
  std::string brands;      ///< a JSON array of objects whose "title" is a brand's name
};

/// Run key (tagger::Gazetteer::key / extend) → tagger::GazetteerEntry bits.
class GazetteerEntries {
 public:
  /// Adds a name of the given GazetteerEntry type bits, cut into tokens as the tagger cuts text.
  /// Returns false when it is too long to be looked up.
  bool add(std::string_view name, std::uint32_t bits);
  /// Adds a name already cut into tokens; false when it is too long to be looked up.
  bool addTokens(std::span<const std::string_view> tokens, std::uint32_t bits);
  /// Adds bits to a one-token entry.
  void addWord(std::string_view word, std::uint32_t bits);

  std::uint32_t find(std::uint64_t key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? 0 : it->second;
  }
  bool empty() const { return entries_.empty(); }
  const absl::flat_hash_map<std::uint64_t, std::uint32_t>& entries() const { return entries_; }

 private:
  absl::flat_hash_map<std::uint64_t, std::uint32_t> entries_;
};

/// How many names each list gave.
struct GazetteerCounts {
  std::size_t wordnet = 0, given = 0, family = 0, zones = 0, proper = 0;
  std::size_t dictionaryWords = 0;  ///< words given their dictionary classes
  std::size_t cities = 0;           ///< city names read
  std::size_t brands = 0;           ///< brand names read
};

/// Reads the lists; false when a given path cannot be read.
bool readGazetteer(const GazetteerSources& sources, GazetteerEntries& out, GazetteerCounts& counts);

}  // namespace corvanel::tools
