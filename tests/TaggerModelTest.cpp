// The tagger's model below tag(): the gazetteer's look-ups and the compiled-in model's sections.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "text/tagger/Decode.h"
#include "text/tagger/EmbeddedModel.h"
#include "text/tagger/Features.h"
#include "text/tagger/TaggerModel.h"

namespace {

using namespace corvanel::tagger;

std::uint64_t runKey(const std::vector<std::string_view>& words) {
  std::uint64_t key = Gazetteer::key(describe(words[0]).lower);
  for (std::size_t k = 1; k < words.size(); ++k) key = Gazetteer::extend(key, describe(words[k]).lower);
  return key;
}

// A gazetteer as the trainer holds one: whole keys in a map.
struct Listed {
  std::map<std::uint64_t, std::uint32_t> entries;
  void add(const std::vector<std::string_view>& words, std::uint32_t bits) {
    for (std::size_t n = 1; n < words.size(); ++n)
      entries[runKey({words.begin(), words.begin() + static_cast<std::ptrdiff_t>(n)})] |= kListedLonger;
    entries[runKey(words)] |= bits;
  }
  std::uint32_t find(std::uint64_t key) const {
    const auto it = entries.find(key);
    return it == entries.end() ? 0 : it->second;
  }
  bool empty() const { return entries.empty(); }
};

std::vector<std::uint32_t> marks(const Listed& listed, const std::vector<std::string_view>& words) {
  std::vector<TokenInfo> tokens;
  for (const auto w : words) tokens.push_back(describe(w));
  markListed(listed, tokens);
  std::vector<std::uint32_t> out;
  for (const auto& t : tokens) out.push_back(t.listed);
  return out;
}

// Bit of a ListedMark group for a name type: 0 personal, 1 place, 2 organisation; +3 for the
// training data's names.
constexpr std::uint32_t mark(ListedMark group, int type) { return group << type; }

TEST(TaggerModelTest, GazetteerMarksTheRunsThatCoverEachToken) {
  Listed listed;
  listed.add({"New", "York"}, kListedPlace);
  listed.add({"New", "York", "Times"}, kListedOrganization);
  listed.add({"York"}, kListedPlace | kTrainedPerson);
  listed.add({"Anna"}, kListedFirstName);
  listed.add({"Smith"}, kListedSurname | kListedProperWord);
  listed.add({"Bank", "of", "America"}, kTrainedOrganization);
  const std::uint32_t newYork = mark(kListedBegins, 1) | mark(kListedBegins, 2);
  const std::uint32_t york =
      mark(kListedAlone, 1) | mark(kListedAlone, 3) | mark(kListedInside, 1) | mark(kListedInside, 2);
  struct Case {
    std::vector<std::string_view> words;
    std::vector<std::uint32_t> want;
  };
  const std::vector<Case> cases = {
      // Overlapping runs: each token carries every run over it; case does not matter.
      {{"the", "NEW", "york", "Times", "said"}, {0, newYork, york, mark(kListedInside, 2), 0}},
      // A prefix of a listed run is not a name by itself.
      {{"New", "Jersey"}, {0, 0}},
      {{"Anna", "Smith"}, {kListedGiven, kListedFamily | kListedProper}},
      {{"Bank", "of", "America"}, {mark(kListedBegins, 5), mark(kListedInside, 5), mark(kListedInside, 5)}},
      // A run cut short by the end of the text.
      {{"Bank", "of"}, {0, 0}},
      {{"york"}, {mark(kListedAlone, 1) | mark(kListedAlone, 3)}},
  };
  for (const auto& c : cases) EXPECT_EQ(marks(listed, c.words), c.want) << c.words[0];
  EXPECT_EQ(marks(Listed{}, {"New", "York"}), (std::vector<std::uint32_t>{0, 0}));
}

TEST(TaggerModelTest, GazetteerGivesEachTokenItsDictionaryClasses) {
  Listed listed;
  listed.add({"walks"}, kDictionaryNoun | kDictionaryVerb);
  listed.add({"Walker"}, kListedSurname);
  listed.add({"walks", "Walker"}, kListedPerson);
  std::vector<TokenInfo> tokens;
  for (const std::string_view w : {"Walks", "walker", "home"}) tokens.push_back(describe(w));
  markListed(listed, tokens);
  // Noun and verb, in the low bits; a run that the token begins adds nothing to them.
  EXPECT_EQ(tokens[0].dictionaryClasses, 3u);
  EXPECT_EQ(tokens[0].listed, mark(kListedBegins, 0));
  EXPECT_EQ(tokens[1].dictionaryClasses, 0u);
  EXPECT_EQ(tokens[2].dictionaryClasses, 0u);
}

TEST(TaggerModelTest, PlacesJoinedFromTwoListedPlacesAreCutApart) {
  Listed listed;
  listed.add({"San", "Francisco"}, kListedPlace);
  listed.add({"California"}, kListedPlace);
  listed.add({"France"}, kListedPlace);
  listed.add({"South"}, kListedPlace);
  listed.add({"Kansas"}, kListedPlace);
  listed.add({"City"}, kTrainedPlace);
  listed.add({"Kansas", "City"}, kListedPlace);
  const std::vector<std::string_view> labelNames = {"O", "B-LOC", "I-LOC", "B-PER", "I-PER"};
  const LabelRules rules(labelNames);
  constexpr std::uint8_t O = 0, B = 1, I = 2, P = 3, Q = 4;
  struct Case {
    std::vector<std::string_view> words;
    std::vector<std::uint8_t> labels, want;
  };
  const std::vector<Case> cases = {
      {{"San", "Francisco", "California"}, {B, I, I}, {B, I, B}},
      {{"in", "San", "Francisco", "California", "."}, {O, B, I, I, O}, {O, B, I, B, O}},
      // The whole is a listed name of its own.
      {{"Kansas", "City"}, {B, I}, {B, I}},
      // A compass word begins a place name.
      {{"South", "France"}, {B, I}, {B, I}},
      // Only one side is listed as a place.
      {{"Francisco", "California"}, {B, I}, {B, I}},
      // Not a place name.
      {{"San", "Francisco", "California"}, {P, Q, Q}, {P, Q, Q}},
  };
  for (const auto& c : cases) {
    std::vector<TokenInfo> tokens;
    for (const auto w : c.words) tokens.push_back(describe(w));
    auto labels = c.labels;
    splitJoinedPlaces(listed, rules, tokens, labels);
    EXPECT_EQ(labels, c.want) << c.words[0] << " " << c.words[1];
  }
}

// 'A' marks a defined acronym, 's' a word it spells, '.' anything else.
std::string definedAcronyms(const std::vector<std::string_view>& words) {
  std::vector<TokenInfo> tokens;
  for (const auto w : words) tokens.push_back(describe(w));
  std::vector<DefinedAcronym> found;
  findDefinedAcronyms(tokens, found);
  std::string marks(words.size(), '.');
  for (const auto& [first, acronym] : found) {
    marks[acronym] = 'A';
    for (std::size_t k = first; k + 1 < acronym; ++k) marks[k] = 's';
  }
  return marks;
}

TEST(TaggerModelTest, AcronymsDefinedInBracketsAreFoundWithTheWordsTheySpell) {
  const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases = {
      {{"the", "Housing", "Authority", "of", "New", "Orleans", "(", "HANO", ")", "said"}, ".sssss.A.."},
      {{"Tamil", "National", "Alliance", "(", "TNA", ")"}, "sss.A."},
      {{"Crew", "Exploration", "Vehicle", "(", "CEV", ")"}, "sss.A."},
      // Only the capitalised words right before the bracket, every letter matched in order.
      {{"offices", "in", "Portland", "(", "ENA", ")"}, "......"},
      {{"World", "Conservation", "Union", "(", "IUCN", ")"}, "......"},
      {{"Union", "of", "(", "UO", ")"}, "....."},
      {{"at", "10", "a.m.", "(", "CDT", ")"}, "......"},
      {{"New", "York", "(", "NY"}, "...."},
      {{"York", "(", "Y", ")"}, "...."},
  };
  for (const auto& [words, expected] : cases) EXPECT_EQ(definedAcronyms(words), expected) << words[0];
}

// Runs one of the rules after decoding over `words` labelled `before`, one letter a token: 'O',
// or the type's letter in capitals to begin a name and in small letters to continue it.
template <typename Rule>
std::string afterRule(Rule rule, const std::vector<std::string_view>& words, std::string_view before) {
  constexpr std::string_view kLetters = "OPpLlGg";
  constexpr std::array<std::string_view, 7> kNames = {"O",     "B-PER", "I-PER", "B-LOC",
                                                      "I-LOC", "B-ORG", "I-ORG"};
  const LabelRules rules(kNames);
  std::vector<TokenInfo> tokens;
  for (const auto w : words) tokens.push_back(describe(w));
  std::vector<std::uint8_t> labels;
  for (const char c : before) labels.push_back(static_cast<std::uint8_t>(kLetters.find(c)));
  rule(rules, tokens, labels);
  std::string after;
  for (const auto l : labels) after += kLetters[l];
  return after;
}

TEST(TaggerModelTest, DefinedAcronymsShareTheNameOfTheWordsTheySpell) {
  const std::vector<std::string_view> hano = {"the",     "Housing", "Authority", "of", "New",
                                              "Orleans", "(",       "HANO",      ")"};
  const std::vector<std::string_view> tna = {"the", "Tamil", "National", "Alliance", "(", "TNA", ")"};
  const std::vector<std::string_view> cev = {"The", "Crew", "Exploration", "Vehicle", "(", "CEV", ")"};
  const std::vector<std::tuple<std::vector<std::string_view>, std::string_view, std::string_view>> cases = {
      // A place found inside: the whole is an organisation, and so is the acronym.
      {hano, "OOOOLlOLO", "OGggggOGO"},
      {hano, "OOOOLlOOO", "OGggggOGO"},
      // Found whole, or within a longer name: the acronym takes its type.
      {tna, "OLllOOO", "OLllOLO"},
      {tna, "OGggOPO", "OGggOGO"},
      {tna, "GgggOOO", "GgggOGO"},
      // Nothing found among the words: left as it was.
      {cev, "OOOOOOO", "OOOOOOO"},
      {cev, "OOOOOGO", "OOOOOGO"},
      // A name running on into the brackets, or begun before the words and ending among them,
      // is left be.
      {tna, "OGgggOO", "OGgggOO"},
      {tna, "GgOOOOO", "GgOOOOO"},
  };
  for (const auto& [words, before, after] : cases)
    EXPECT_EQ(afterRule(nameDefinedAcronyms, words, before), after) << words[1] << " " << before;
}

TEST(TaggerModelTest, QuotedNamesWrittenFamilyNameFirstAreJoined) {
  const std::vector<std::tuple<std::vector<std::string_view>, std::string_view, std::string_view>> cases = {
      {{"\"", "Lenhart", ",", "Matthew", "\"", "<"}, "OPOPOO", "OPppOO"},
      {{"\xe2\x80\x9c", "Lenhart", ",", "Matthew", "\xe2\x80\x9d"}, "OPOPO", "OPppO"},
      // Names in a list, a longer name, or other types: left as they are.
      {{"Bush", ",", "Cheney", "and", "Rice"}, "POPOP", "POPOP"},
      {{"\"", "Lenhart", ",", "Matthew", "Smith", "\""}, "OPOPpO", "OPOPpO"},
      {{"\"", "Houston", ",", "Texas", "\""}, "OLOLO", "OLOLO"},
  };
  for (const auto& [words, before, after] : cases)
    EXPECT_EQ(afterRule(joinQuotedInvertedNames, words, before), after) << words[1] << " " << before;
}

TEST(TaggerModelTest, CompiledInModelListsNamesOfEachType) {
  const auto model = Model::parse(embeddedModel());
  ASSERT_TRUE(model);
  ASSERT_FALSE(model->gazetteer.empty());
  struct Case {
    std::vector<std::string_view> words;
    std::uint32_t bit;
  };
  const std::vector<Case> cases = {
      {{"Abraham", "Lincoln"}, kListedPerson},
      {{"Ouagadougou"}, kListedPlace},
      {{"Buenos", "Aires"}, kListedPlace},
      {{"Greenpeace"}, kListedOrganization},
      // From the register of cities only.
      {{"Ludhiana"}, kListedPlace},
      {{"Sankt", "Pölten"}, kListedPlace},
      // From the register of brands only.
      {{"Firefox"}, kListedOrganization},
      {{"Taco", "Bell"}, kListedOrganization},
      {{"Jennifer"}, kListedFirstName},
      {{"Johnson"}, kListedSurname},
      {{"Abraham"}, kListedLonger},
  };
  for (const auto& c : cases) EXPECT_NE(model->gazetteer.find(runKey(c.words)) & c.bit, 0u) << c.words[0];
  // Common words are no names, though one may begin a name ("the" of "The Hague"), not even
  // when a town bears one ("Of", in Turkey).
  const std::uint32_t names = kListedPerson | kListedPlace | kListedOrganization | kTrainedPerson |
                              kTrainedPlace | kTrainedOrganization | kListedProperWord;
  for (const std::string_view common : {"table", "quickly", "the", "of"})
    EXPECT_EQ(model->gazetteer.find(runKey({common})) & names, 0u) << common;
}

TEST(TaggerModelTest, CompiledInModelKnowsTheDictionaryClassesOfInflectedWords) {
  const auto model = Model::parse(embeddedModel());
  ASSERT_TRUE(model);
  struct Case {
    std::string_view word;
    std::uint32_t bits;  // that the entry must hold
  };
  const std::vector<Case> cases = {
      {"coagulated", kDictionaryVerb},
      {"stopping", kDictionaryVerb},
      {"carries", kDictionaryVerb},
      {"geese", kDictionaryNoun},
      {"mice", kDictionaryNoun},
      {"happiest", kDictionaryAdjective},
      {"bigger", kDictionaryAdjective},
      {"quickly", kDictionaryAdverb},
      {"Table", kDictionaryNoun | kDictionaryVerb},
  };
  for (const auto& c : cases) EXPECT_EQ(model->gazetteer.find(runKey({c.word})) & c.bits, c.bits) << c.word;
  const std::uint32_t dictionary =
      kDictionaryNoun | kDictionaryVerb | kDictionaryAdjective | kDictionaryAdverb;
  for (const std::string_view none : {"xqzvtk", "the", "of"})
    EXPECT_EQ(model->gazetteer.find(runKey({none})) & dictionary, 0u) << none;
}

TEST(TaggerModelTest, KnownWordsHaveTheirOwnRows) {
  const auto model = Model::parse(embeddedModel());
  ASSERT_TRUE(model);
  for (const std::string_view word : {"the", "dog", "Monday"}) {
    const LexiconEntry entry = model->lexicon.find(describe(word).exact);
    EXPECT_NE(entry.classes, 0u) << word;
    EXPECT_NE(model->words.find(entry.slot), nullptr) << word;
  }
}

// A known word's stored row must hold exactly what its own features add up to in the sentence
// at hand; a feature that reads the sentence (its case, the gazetteer) would break that.
TEST(TaggerModelTest, OwnRowsScoreAsTheFeaturesTheyStandFor) {
  const auto model = Model::parse(embeddedModel());
  ASSERT_TRUE(model);
  const std::size_t classes = model->classCount(), labels = model->names.classCount();
  const std::vector<std::vector<std::string_view>> sentences = {
      {"We", "flew", "from", "San", "Francisco", "to", "New", "York", "on", "Monday", "."},
      {"THE", "BANK", "OF", "AMERICA", "SAID", "NO"},
      {"i", "met", "john", "smith", "in", "london", "yesterday"},
      {"Annual", "Report", "Of", "The", "Board"}};
  for (const auto& words : sentences) {
    std::vector<TokenInfo> tokens;
    std::vector<const unsigned char*> own;
    for (const auto w : words) {
      tokens.push_back(describe(w));
      own.push_back(model->words.find(lookUp(model->lexicon, tokens.back()).slot));
    }
    markListed(model->gazetteer, tokens);
    describeSentence(tokens);
    const std::vector<std::uint8_t> tags(tokens.size(), 7);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (own[i] == nullptr) continue;
      std::vector<Feature> features;
      std::vector<std::int32_t> fromRow(labels), fromFeatures(labels, 0);
      ASSERT_TRUE(startScores<std::int32_t>(own, i, 2 * classes, std::span(fromRow)));
      nameContextFeatures(tokens, i, tags, false, features);
      model->names.score(features, fromRow);
      features.clear();
      nameContextFeatures(tokens, i, tags, true, features);
      model->names.score(features, fromFeatures);
      EXPECT_EQ(fromRow, fromFeatures) << words[i];
      // The same for both class passes, which share one section.
      std::vector<std::int32_t> classRow(2 * classes), classFromFeatures(2 * classes, 0);
      ASSERT_TRUE(startScores<std::int32_t>(own, i, 0, std::span(classRow)));
      const auto left = std::span(tags).first(i);
      features.clear();
      classFeatures(tokens, i, left, {}, false, features);
      model->passes.score(features, classRow);
      features.clear();
      classFeatures(tokens, i, left, {}, true, features);
      model->passes.score(features, classFromFeatures);
      EXPECT_EQ(classRow, classFromFeatures) << words[i];
    }
  }
}

TEST(TaggerModelTest, TruncatedModelIsRefused) {
  const auto bytes = embeddedModel();
  ASSERT_TRUE(Model::parse(bytes));
  for (const std::size_t cut : {std::size_t{12}, bytes.size() / 2, bytes.size() - 8, bytes.size() - 1})
    EXPECT_FALSE(Model::parse(bytes.first(cut))) << cut;
}

}  // namespace
