/*
 * Loads a tab-separated lexicon into three hash maps and answers polarity lookups from them. parse
 * fills the maps line by line and throws on the first malformed line, so a caller gets a whole
 * lexicon or none. A word lookup first reduces the word to a lemma the lexicon holds, then picks
 * the sense whose signature overlaps the context most. Token lookups skip both steps and need an
 * exact match.
 */
#include "SenseLexicon.h"

#include <array>
#include <charconv>
#include <stdexcept>

namespace corvanel::serve {
namespace {

// Keeps empty fields and returns at least one, even for an empty line, which is why callers may
// read element 0 unchecked: "a\t\tb" cut at tabs gives "a", "" and "b". The views point into
// `line`, so its text must outlive them.
std::vector<std::string_view> split(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto at = line.find(separator);
    fields.push_back(line.substr(0, at));
    if (at == std::string_view::npos) return fields;
    line.remove_prefix(at + 1);
  }
}

// The number must fill the whole field: "0.5x" stops short of the end and is refused, as is an
// empty field. The range test is written negated so that NaN, which fails both comparisons, is
// refused too.
float parsePolarity(std::string_view text, std::size_t lineNumber) {
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || !(value >= -1.0f && value <= 1.0f))
    throw std::runtime_error("sense lexicon: line " + std::to_string(lineNumber) + ": bad polarity");
  return value;
}

bool isPos(std::string_view pos) { return pos == "n" || pos == "v" || pos == "a" || pos == "r"; }

// Puts the part of speech in front, so one word can have separate entries: "nfilm" for the noun,
// "vfilm" for the verb.
std::string key(char pos, std::string_view word) {
  std::string k(1, pos);
  k += word;
  return k;
}

struct Rule {
  std::string_view suffix;
  std::string_view replacement;
};
// WordNet's detachment rules for regular inflections, by part of speech.
constexpr std::array<Rule, 8> kNounRules = {{{"s", ""},
                                             {"ses", "s"},
                                             {"xes", "x"},
                                             {"zes", "z"},
                                             {"ches", "ch"},
                                             {"shes", "sh"},
                                             {"men", "man"},
                                             {"ies", "y"}}};
// lemmatized tries the rules in order and takes the first base the lexicon holds, so reordering
// them can change the lemma: "es" to "e" comes before dropping "es".
constexpr std::array<Rule, 8> kVerbRules = {
    {{"s", ""}, {"ies", "y"}, {"es", "e"}, {"es", ""}, {"ed", "e"}, {"ed", ""}, {"ing", "e"}, {"ing", ""}}};
constexpr std::array<Rule, 4> kAdjectiveRules = {{{"er", ""}, {"est", ""}, {"er", "e"}, {"est", "e"}}};

std::span<const Rule> rulesFor(char pos) {
  switch (pos) {
    case 'n':
      return kNounRules;
    case 'v':
      return kVerbRules;
    case 'a':
      return kAdjectiveRules;
    // Adverbs ('r') have no rules, so they match as they stand or through an irregular form.
    default:
      return {};
  }
}

}  // namespace

SenseLexicon SenseLexicon::parse(std::string_view text) {
  SenseLexicon lexicon;
  std::size_t number = 0;
  for (const auto rawLine : split(text, '\n')) {
    // Counted before blank and comment lines are skipped, so that error messages give the line's
    // real position in the text.
    ++number;
    const auto line =
        !rawLine.empty() && rawLine.back() == '\r' ? rawLine.substr(0, rawLine.size() - 1) : rawLine;
    if (line.empty() || line.front() == '#') continue;
    const auto fields = split(line, '\t');
    const auto bad = [number] {
      return std::runtime_error("sense lexicon: line " + std::to_string(number) + " is malformed");
    };
    // Fields: S, lemma, part of speech, then one field per sense, holding its polarity and
    // signature words separated by spaces. At least four fields means at least one sense.
    if (fields[0] == "S" && fields.size() >= 4 && isPos(fields[2])) {
      Senses senses;
      for (std::size_t i = 3; i < fields.size(); ++i) {
        const auto words = split(fields[i], ' ');
        Sense sense{parsePolarity(words[0], number), {}};
        for (std::size_t w = 1; w < words.size(); ++w)
          if (!words[w].empty()) sense.signature.emplace_back(words[w]);
        senses.push_back(std::move(sense));
      }
      // A later line for the same key replaces the earlier one; senses are not merged.
      lexicon.lemmas_.insert_or_assign(key(fields[2][0], fields[1]), std::move(senses));
    } else if (fields[0] == "X" && fields.size() == 4 && isPos(fields[2])) {
      lexicon.irregular_.insert_or_assign(key(fields[2][0], fields[1]), std::string(fields[3]));
    } else if (fields[0] == "W" && fields.size() == 3) {
      lexicon.tokens_.insert_or_assign(std::string(fields[1]), parsePolarity(fields[2], number));
    } else {
      throw bad();
    }
  }
  return lexicon;
}

const SenseLexicon::Senses* SenseLexicon::find(std::string_view lemma, char pos) const {
  const auto it = lemmas_.find(key(pos, lemma));
  return it == lemmas_.end() ? nullptr : &it->second;
}

// Tries the word itself, then its irregular form, then the suffix rules. A listed irregular form
// settles the matter: if its lemma has no senses here, the result is null and no rule is tried.
// "ponies" as a noun first gives "ponie" by "s"; if that is not held, "ies" gives "pony".
const SenseLexicon::Senses* SenseLexicon::lemmatized(std::string_view word, char pos) const {
  if (const auto* senses = find(word, pos)) return senses;
  if (const auto it = irregular_.find(key(pos, word)); it != irregular_.end()) return find(it->second, pos);
  for (const Rule& rule : rulesFor(pos)) {
    // The word must be longer than the suffix, so that stripping never leaves an empty stem.
    if (word.size() <= rule.suffix.size() || !word.ends_with(rule.suffix)) continue;
    std::string base(word.substr(0, word.size() - rule.suffix.size()));
    base += rule.replacement;
    if (const auto* senses = find(base, pos)) return senses;
  }
  return nullptr;
}

std::optional<float> SenseLexicon::polarity(std::string_view word, char pos, const Context& context) const {
  const Senses* senses = lemmatized(word, pos);
  if (senses == nullptr || senses->empty()) return std::nullopt;
  const Sense* best = &senses->front();
  std::size_t bestOverlap = 0;
  for (const Sense& sense : *senses) {
    std::size_t overlap = 0;
    for (const auto& w : sense.signature) overlap += context.count(w);
    // Strictly greater, so the earlier sense wins a tie: overlaps of 1, 2 and 2 pick the second
    // sense. With no overlap the first stays.
    if (overlap > bestOverlap) best = &sense, bestOverlap = overlap;
  }
  return best->polarity;
}

std::optional<float> SenseLexicon::tokenPolarity(std::string_view token) const {
  const auto it = tokens_.find(std::string(token));
  if (it == tokens_.end()) return std::nullopt;
  return it->second;
}

}  // namespace corvanel::serve
