// The tagger's model below tag(): the gazetteer's look-ups and the compiled-in model's sections.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "TestGazetteer.h"
#include "text/tagger/Annotate.h"
#include "text/tagger/Decode.h"
#include "text/tagger/EmbeddedModel.h"
#include "text/tagger/Features.h"
#include "text/tagger/TaggerModel.h"

namespace {

using namespace corvanel::tagger;
using corvanel::testing::Listed;
using corvanel::testing::runKey;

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

// The model's tables are written once and no text adds to them, so a word crafted against their
// hash can at most make one look-up read a table's longest run of occupied slots.
TEST(TaggerModelTest, NoLookUpOfTheCompiledInModelReadsMoreThanAFewHundredSlots) {
  const auto model = Model::parse(embeddedModel());
  ASSERT_TRUE(model);
  const std::size_t longest[] = {model->lexicon.longestProbe(), model->gazetteer.longestProbe(),
                                 model->passes.longestProbe(), model->names.longestProbe()};
  for (const std::size_t slots : longest) {
    EXPECT_GT(slots, 0u);
    EXPECT_LE(slots, 256u);
  }
}

TEST(TaggerModelTest, TruncatedModelIsRefused) {
  const auto bytes = embeddedModel();
  ASSERT_TRUE(Model::parse(bytes));
  for (const std::size_t cut : {std::size_t{12}, bytes.size() / 2, bytes.size() - 8, bytes.size() - 1})
    EXPECT_FALSE(Model::parse(bytes.first(cut))) << cut;
}

}  // namespace
