// The rules after decoding: names that written English marks in ways the recogniser does not see.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "TestGazetteer.h"
#include "text/tagger/Features.h"
#include "text/tagger/LabelRules.h"
#include "text/tagger/NameRules.h"
#include "text/tagger/TaggerModel.h"

namespace {

using namespace corvanel::tagger;
using corvanel::testing::Listed;

TEST(NameRulesTest, PlacesJoinedFromTwoListedPlacesAreCutApart) {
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

TEST(NameRulesTest, AcronymsDefinedInBracketsAreFoundWithTheWordsTheySpell) {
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

TEST(NameRulesTest, DefinedAcronymsShareTheNameOfTheWordsTheySpell) {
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

TEST(NameRulesTest, QuotedNamesWrittenFamilyNameFirstAreJoined) {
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

TEST(NameRulesTest, UnreadableTokensAreOtherWordsOutsideAnyName) {
  constexpr std::uint8_t kOther = 9;
  const std::vector<std::tuple<std::vector<std::size_t>, int, std::string_view, std::string_view>> cases = {
      // A name it cut into begins after it; one before it ends there.
      {{2}, kOther, "OPppOO", "OPOPOO"},
      {{1, 2}, kOther, "GgggOO", "GOOGOO"},
      {{0}, kOther, "LlOOOO", "OLOOOO"},
      {{5}, kOther, "OOOOOP", "OOOOOO"},
      // A model without the other class leaves all as it was.
      {{2}, -1, "OPppOO", "OPppOO"},
  };
  constexpr std::string_view kLetters = "OPpLlGg";
  const std::array<std::string_view, 7> names = {"O", "B-PER", "I-PER", "B-LOC", "I-LOC", "B-ORG", "I-ORG"};
  const LabelRules rules(names);
  for (const auto& [unreadable, other, before, after] : cases) {
    std::vector<std::uint8_t> classes(before.size(), 1), labels;
    for (const char c : before) labels.push_back(static_cast<std::uint8_t>(kLetters.find(c)));
    settleUnreadable(rules, other, unreadable, classes, labels);
    std::string got;
    for (const auto l : labels) got += kLetters[l];
    EXPECT_EQ(got, after) << before;
    for (const std::size_t i : unreadable) EXPECT_EQ(classes[i], other < 0 ? 1 : kOther) << before;
  }
}

}  // namespace
