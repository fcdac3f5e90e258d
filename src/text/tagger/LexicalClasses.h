// The lexical classes that the tagger reports, and how the treebank's universal tags map to them.
#pragma once

#include <array>
#include <string_view>
#include <utility>

namespace corvanel::tagger {

/// Tags of names, as reported for a joined name span.
inline constexpr std::string_view kPersonalName = "PersonalName";
inline constexpr std::string_view kPlaceName = "PlaceName";
inline constexpr std::string_view kOrganizationName = "OrganizationName";

/// The class of a word of no other class: symbols, foreign words, runs of bad bytes.
inline constexpr std::string_view kOtherWord = "OtherWord";

/// The lexical class of a universal part-of-speech tag ("PROPN" → "Noun"); empty for "PUNCT",
/// which is not reported, and "OtherWord" for any tag that is not a universal one.
constexpr std::string_view lexicalClassOf(std::string_view upos) {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kClasses = {{
      {"NOUN", "Noun"},
      {"PROPN", "Noun"},
      {"VERB", "Verb"},
      {"AUX", "Verb"},
      {"ADJ", "Adjective"},
      {"ADV", "Adverb"},
      {"PRON", "Pronoun"},
      {"DET", "Determiner"},
      {"ADP", "Preposition"},
      {"CCONJ", "Conjunction"},
      {"SCONJ", "Conjunction"},
      {"PART", "Particle"},
      {"NUM", "Number"},
      {"INTJ", "Interjection"},
      {"SYM", "OtherWord"},
      {"X", "OtherWord"},
      {"PUNCT", ""},
  }};
  for (const auto& [tag, lexicalClass] : kClasses)
    if (tag == upos) return lexicalClass;
  return "OtherWord";
}

/// The tag of a name of IOB2 type "PER", "LOC" or "ORG"; empty for any other type.
constexpr std::string_view nameTagOf(std::string_view type) {
  if (type == "PER") return kPersonalName;
  if (type == "LOC") return kPlaceName;
  if (type == "ORG") return kOrganizationName;
  return {};
}

}  // namespace corvanel::tagger
