#include "Gazetteer.h"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "common/Ascii.h"
#include "text/Unicode.h"
#include "text/tagger/Features.h"
#include "text/tagger/TaggerModel.h"
#include "text/tagger/Tokenizer.h"

namespace corvanel::tools {
namespace {

using tagger::Gazetteer;

std::vector<std::string> readLines(const std::string& path, bool& ok) {
  std::ifstream in(path);
  ok = static_cast<bool>(in);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string_view> fields(std::string_view line, char separator) {
  std::vector<std::string_view> out;
  while (true) {
    const auto at = line.find(separator);
    out.push_back(line.substr(0, at));
    if (at == std::string_view::npos) return out;
    line.remove_prefix(at + 1);
  }
}

std::string lowered(std::string w) {
  for (auto& c : w) c = ascii::toLower(c);
  return w;
}

// WordNet's noun synsets: a capitalised lemma is a name when its synset is an instance of a
// person (real or mythical individuals, not "Frenchman" or "Democrat"), or lies under location
// or organisation by its hypernyms, or sits in the lexicographer file of places (15) or of
// natural objects (17: rivers, mountains, islands). Celestial bodies are natural objects too, but
// no place by the annotation: it leaves "Venus" and "Jupiter" unmarked.
bool readWordNet(const std::string& folder, GazetteerEntries& out, std::size_t& count) {
  bool ok = false;
  const auto lines = readLines(folder + "/data.noun", ok);
  if (!ok) return false;
  struct Synset {
    int file = 0;
    std::vector<std::string> lemmas;
    std::vector<std::uint32_t> hypernyms;
    bool instance = false;
  };
  absl::flat_hash_map<std::uint32_t, Synset> synsets;
  for (const auto& line : lines) {
    if (line.empty() || line[0] == ' ') continue;  // the licence at the top
    std::istringstream in(line.substr(0, line.find('|')));
    std::uint32_t offset = 0;
    std::string file, type, count16;
    in >> offset >> file >> type >> count16;
    Synset s;
    s.file = std::atoi(file.c_str());
    const auto words = std::stoul(count16, nullptr, 16);
    for (unsigned long k = 0; k < words; ++k) {
      std::string lemma, id;
      in >> lemma >> id;
      s.lemmas.push_back(lemma);
    }
    int pointers = 0;
    in >> pointers;
    for (int k = 0; k < pointers; ++k) {
      std::string symbol, pos, where;
      std::uint32_t target = 0;
      in >> symbol >> target >> pos >> where;
      if (pos != "n" || (symbol != "@" && symbol != "@i")) continue;
      s.hypernyms.push_back(target);
      s.instance |= symbol == "@i";
    }
    synsets.emplace(offset, std::move(s));
  }
  // person.n.01, location.n.01, organization.n.01, celestial_body.n.01
  const std::uint32_t person = 7846, location = 27167, organization = 8008335, celestial = 9239740;
  constexpr std::uint32_t kCelestial = 1u << 31;            // a mark of typesOf only
  absl::flat_hash_map<std::uint32_t, std::uint32_t> types;  // offset → GazetteerEntry type bits
  std::function<std::uint32_t(std::uint32_t, int)> typesOf = [&](std::uint32_t offset, int depth) {
    if (offset == person) return std::uint32_t{tagger::kListedPerson};
    if (offset == location) return std::uint32_t{tagger::kListedPlace};
    if (offset == organization) return std::uint32_t{tagger::kListedOrganization};
    if (offset == celestial) return kCelestial;
    if (const auto it = types.find(offset); it != types.end()) return it->second;
    std::uint32_t bits = 0;
    if (const auto it = synsets.find(offset); it != synsets.end() && depth < 64)
      for (const auto h : it->second.hypernyms) bits |= typesOf(h, depth + 1);
    types[offset] = bits;
    return bits;
  };
  for (const auto& [offset, s] : synsets) {
    std::uint32_t bits = typesOf(offset, 0);
    if (!s.instance) bits &= ~std::uint32_t{tagger::kListedPerson};
    if ((s.file == 15 || s.file == 17) && !(bits & kCelestial)) bits |= tagger::kListedPlace;
    bits &= ~kCelestial;
    if (bits == 0) continue;
    for (auto lemma : s.lemmas) {
      if (!ascii::isUpper(lemma[0])) continue;
      for (auto& c : lemma)
        if (c == '_') c = ' ';
      count += out.add(lemma, bits);
    }
  }
  return true;
}

// Whether a listed name is written in Latin letters (ASCII, or the two-byte UTF-8 of U+00C0 to
// U+027F), with apostrophes, hyphens, dots and spaces between: names in other scripts never
// match English text.
bool latinName(std::string_view name) {
  if (name.empty() || !ascii::isUpper(name[0])) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto b = static_cast<unsigned char>(name[i]);
    if (ascii::isLetter(b)) continue;
    if (b == '\'' || b == '-' || b == ' ' || b == '.') continue;
    if (b >= 0xC3 && b <= 0xC9 && i + 1 < name.size() &&
        unicode::isContinuation(static_cast<unsigned char>(name[i + 1]))) {
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

// One person provider's source: the quoted strings in its tuples of given names (first_names,
// first_names_male, first_names_female) and of family names (last_names and the like), one or
// several a line, with or without weights.
bool readPeopleFile(const std::string& path, GazetteerEntries& out, std::size_t& given, std::size_t& family) {
  bool ok = false;
  const auto lines = readLines(path, ok);
  if (!ok) return false;
  std::uint32_t block = 0;
  int depth = 0;
  for (const auto& line : lines) {
    std::string_view l = line;
    const auto first = l.find_first_not_of(' ');
    l.remove_prefix(first == std::string_view::npos ? l.size() : first);
    if (block == 0) {
      const auto eq = l.find(" = ");
      if (eq == std::string_view::npos) continue;
      const auto name = l.substr(0, eq);
      if (name.starts_with("first_names"))
        block = tagger::kListedFirstName;
      else if (name.starts_with("last_names"))
        block = tagger::kListedSurname;
      else
        continue;
      l.remove_prefix(eq + 3);
      depth = 0;
    }
    for (std::size_t i = 0; i < l.size(); ++i) {
      const char c = l[i];
      if (c == '(' || c == '[' || c == '{') {
        ++depth;
      } else if (c == ')' || c == ']' || c == '}') {
        if (--depth <= 0) {
          block = 0;
          break;
        }
      } else if (c == '\'' || c == '"') {
        const auto close = l.find(c, i + 1);
        if (close == std::string_view::npos) break;
        const auto text = l.substr(i + 1, close - i - 1);
        if (latinName(text)) {
          out.addWord(text, block);
          (block == tagger::kListedFirstName ? given : family) += 1;
        }
        i = close;
      }
    }
    // A line that only names another list ("first_names = first_names_male + ...") ends there.
    if (depth <= 0) block = 0;
  }
  return true;
}

// The person providers of the fake-data package: one provider's file, or the folder of them all,
// whose every locale folder holds one (`<locale>/__init__.py`), read in the order of their names.
bool readPeople(const std::string& path, GazetteerEntries& out, std::size_t& given, std::size_t& family) {
  std::error_code error;
  if (!std::filesystem::is_directory(path, error)) return readPeopleFile(path, out, given, family);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(path, error))
    if (entry.is_directory() && std::filesystem::exists(entry.path() / "__init__.py"))
      files.push_back((entry.path() / "__init__.py").string());
  if (error || files.empty()) return false;
  std::sort(files.begin(), files.end());
  for (const auto& file : files)
    if (!readPeopleFile(file, out, given, family)) return false;
  return true;
}

// The time zone database: the cities that name zones ("America/Buenos_Aires") and the
// countries of iso3166.tab.
bool readZones(const std::string& folder, GazetteerEntries& out, std::size_t& count) {
  bool ok = false, countriesOk = false;
  const auto zones = readLines(folder + "/zone.tab", ok);
  const auto countries = readLines(folder + "/iso3166.tab", countriesOk);
  if (!ok || !countriesOk) return false;
  for (const auto& line : zones) {
    if (line.empty() || line[0] == '#') continue;
    const auto f = fields(line, '\t');
    if (f.size() < 3) continue;
    std::string city(f[2].substr(f[2].rfind('/') + 1));
    for (auto& c : city)
      if (c == '_') c = ' ';
    count += out.add(city, tagger::kListedPlace);
  }
  for (const auto& line : countries) {
    if (line.empty() || line[0] == '#') continue;
    const auto f = fields(line, '\t');
    if (f.size() >= 2) count += out.add(f[1], tagger::kListedPlace);
  }
  return true;
}

// A word list: the words that it has capitalised only, and that are no common word in lower case
// either (`common`, to which the list's own lower-case words are added), are mostly names.
bool readDictionary(const std::string& path, GazetteerEntries& out, std::size_t& count,
                    absl::flat_hash_set<std::string>& common) {
  bool ok = false;
  const auto lines = readLines(path, ok);
  if (!ok) return false;
  for (const auto& w : lines)
    if (!w.empty() && !ascii::isUpper(w[0])) common.insert(w);
  for (const auto& w : lines) {
    if (w.empty() || !ascii::isUpper(w[0]) || w.ends_with("'s")) continue;
    if (common.contains(lowered(w))) continue;
    out.addWord(w, tagger::kListedProperWord);
    ++count;
  }
  return true;
}

bool isVowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

bool endsWithSibilant(std::string_view w) {
  return w.ends_with('s') || w.ends_with('x') || w.ends_with('z') || w.ends_with("ch") || w.ends_with("sh");
}

bool endsWithConsonantY(std::string_view w) {
  return w.size() >= 2 && w.back() == 'y' && !isVowel(w[w.size() - 2]);
}

// Consonant, vowel, consonant at the end: the spelling that may double its last letter
// ("stop", "stopped"; "big", "bigger").
bool endsShort(std::string_view w, std::string_view doubling) {
  const std::size_t n = w.size();
  return n >= 3 && !isVowel(w[n - 3]) && isVowel(w[n - 2]) &&
         doubling.find(w[n - 1]) != std::string_view::npos;
}

// A lemma with a suffix that begins with a vowel, by the usual spelling rules: a final "e" drops
// ("baked", "later"; but "freeing"), a final "y" after a consonant turns to "i" unless the suffix
// begins with one ("carried", "carrying"), and where `doubling` holds the last letter of a short
// word, the doubled spelling too ("stopped", "bigger").
void addSuffixed(const std::string& l, std::string_view suffix, std::string_view doubling,
                 std::vector<std::string>& out) {
  const std::string stem = l.substr(0, l.size() - 1);
  const bool keeps = suffix.starts_with('i');
  if (l.ends_with('e')) {
    out.push_back((keeps && (l.ends_with("ee") || l.ends_with("ye") || l.ends_with("oe")) ? l : stem) +
                  std::string(suffix));
  } else if (endsWithConsonantY(l)) {
    out.push_back((keeps ? l : stem + "i") + std::string(suffix));
  } else {
    out.push_back(l + std::string(suffix));
    if (endsShort(l, doubling)) out.push_back(l + l.back() + std::string(suffix));
  }
}

// The regular inflections of a lemma in the given class; spellings that are no English word
// ("visitted") cost a slot and nothing else, since no text has them.
std::vector<std::string> inflections(const std::string& l, std::uint32_t bit) {
  std::vector<std::string> out{l};
  if (bit == tagger::kDictionaryNoun || bit == tagger::kDictionaryVerb)
    out.push_back(endsWithSibilant(l)     ? l + "es"
                  : endsWithConsonantY(l) ? l.substr(0, l.size() - 1) + "ies"
                                          : l + "s");
  if (bit == tagger::kDictionaryVerb)
    for (const std::string_view suffix : {"ed", "ing"}) addSuffixed(l, suffix, "bdgklmnprtv", out);
  if (bit == tagger::kDictionaryAdjective && l.size() <= 7)
    for (const std::string_view suffix : {"er", "est"}) addSuffixed(l, suffix, "bdgmnpt", out);
  return out;
}

// WordNet's word classes: every one-word lemma of its four indexes, with its regular
// inflections and the irregular ones of its exception lists, marked with the lemma's class.
// The words are added to `common`.
bool readWordClasses(const std::string& folder, GazetteerEntries& out, std::size_t& count,
                     absl::flat_hash_set<std::string>& common) {
  absl::flat_hash_set<std::string> words;
  const std::pair<const char*, std::uint32_t> files[] = {{"noun", tagger::kDictionaryNoun},
                                                         {"verb", tagger::kDictionaryVerb},
                                                         {"adj", tagger::kDictionaryAdjective},
                                                         {"adv", tagger::kDictionaryAdverb}};
  for (const auto& file : files) {
    const char* const name = file.first;
    const std::uint32_t bit = file.second;  // a plain variable: lambdas may capture it
    bool ok = false, exceptionsOk = false;
    const auto index = readLines(folder + "/index." + name, ok);
    const auto exceptions = readLines(folder + "/" + name + ".exc", exceptionsOk);
    if (!ok || !exceptionsOk) return false;
    const auto mark = [&](const std::string& w) {
      out.addWord(w, bit);
      words.insert(w);
    };
    for (const auto& line : index) {
      if (line.empty() || line[0] == ' ') continue;  // the licence at the top
      const std::string lemma = line.substr(0, line.find(' '));
      if (lemma.find('_') != std::string::npos) continue;
      for (const auto& w : inflections(lemma, bit)) mark(w);
    }
    for (const auto& line : exceptions) {
      const std::string form = line.substr(0, line.find(' '));
      if (!form.empty() && form.find('_') == std::string::npos) mark(form);
    }
  }
  count = words.size();
  common.insert(words.begin(), words.end());
  return true;
}

// A JSON array of objects, each naming one thing in `field`: every such name goes to `take`.
bool readJsonNames(const std::string& path, const char* field,
                   const std::function<void(const std::string&)>& take) {
  std::ifstream in(path);
  if (!in) return false;
  const auto json = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (!json.is_array()) return false;
  for (const auto& entry : json) {
    if (!entry.is_object()) continue;
    const auto name = entry.find(field);
    if (name != entry.end() && name->is_string()) take(name->get_ref<const std::string&>());
  }
  return true;
}

// A register of the world's cities. A one-word name that is also a common word ("Reading",
// "Mobile", "Of") is left out; `common` holds the lowered common words.
bool readCities(const std::string& path, const absl::flat_hash_set<std::string>& common,
                GazetteerEntries& out, std::size_t& count) {
  return readJsonNames(path, "name", [&](const std::string& city) {
    if (city.find(' ') == std::string::npos && common.contains(lowered(city))) return;
    count += out.add(city, tagger::kListedPlace);
  });
}

// A register of brands: companies and their products, programs and services ("Google",
// "Firefox", "Taco Bell"). Unlike the cities, names that are common words too ("Apple",
// "Shell") are kept: in text they are mostly written as names, and the tagger weighs the mark
// with the word's capitalisation.
bool readBrands(const std::string& path, GazetteerEntries& out, std::size_t& count) {
  return readJsonNames(
      path, "title", [&](const std::string& brand) { count += out.add(brand, tagger::kListedOrganization); });
}

}  // namespace

bool GazetteerEntries::add(std::string_view name, std::uint32_t bits) {
  std::vector<std::string_view> words;
  for (const auto& t : tagger::tokenize(name)) words.push_back(tagger::textOf(name, t));
  return addTokens(words, bits);
}

bool GazetteerEntries::addTokens(std::span<const std::string_view> tokens, std::uint32_t bits) {
  if (tokens.empty() || tokens.size() > tagger::kMaxListedRun) return false;
  std::uint64_t key = 0;
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const auto lower = tagger::describe(tokens[k]).lower;
    key = k == 0 ? Gazetteer::key(lower) : Gazetteer::extend(key, lower);
    entries_[key] |= k + 1 == tokens.size() ? bits : std::uint32_t{tagger::kListedLonger};
  }
  return true;
}

void GazetteerEntries::addWord(std::string_view word, std::uint32_t bits) {
  entries_[Gazetteer::key(tagger::describe(word).lower)] |= bits;
}

bool readGazetteer(const GazetteerSources& sources, GazetteerEntries& out, GazetteerCounts& counts) {
  // Common words, lowered: what WordNet's classes and the word list hold in lower case. The
  // dictionary's proper words and the cities are checked against them, so they come last.
  absl::flat_hash_set<std::string> common;
  if (!sources.wordnet.empty() && (!readWordNet(sources.wordnet, out, counts.wordnet) ||
                                   !readWordClasses(sources.wordnet, out, counts.dictionaryWords, common)))
    return false;
  if (!sources.people.empty() && !readPeople(sources.people, out, counts.given, counts.family)) return false;
  if (!sources.zones.empty() && !readZones(sources.zones, out, counts.zones)) return false;
  if (!sources.dictionary.empty() && !readDictionary(sources.dictionary, out, counts.proper, common))
    return false;
  if (!sources.cities.empty() && !readCities(sources.cities, common, out, counts.cities)) return false;
  if (!sources.brands.empty() && !readBrands(sources.brands, out, counts.brands)) return false;
  return true;
}

}  // namespace corvanel::tools
