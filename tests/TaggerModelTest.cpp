// The tagger's model below tag(): the gazetteer's look-ups and the compiled-in model's sections.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>
#include <utility>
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

using Knots = std::vector<std::pair<std::int32_t, float>>;

void put(std::vector<unsigned char>& out, auto v) {
  unsigned char b[4];
  std::memcpy(b, &v, 4);
  out.insert(out.end(), b, b + 4);
}

// A calibration section of these lists of knots (margin, confidence): the classes', then each
// name type's.
std::vector<unsigned char> calibrationSection(const std::vector<Knots>& lists, float fixed) {
  std::vector<unsigned char> out;
  put(out, kCalibrationSection);
  put(out, static_cast<std::uint32_t>(lists.size()));
  put(out, fixed);
  put(out, std::uint32_t{0});
  for (const Knots& knots : lists) put(out, static_cast<std::uint32_t>(knots.size()));
  while (out.size() % 8 != 0) out.push_back(0);
  for (const Knots& knots : lists)
    for (const auto& [margin, confidence] : knots) {
      put(out, margin);
      put(out, confidence);
    }
  return out;
}

// The compiled-in model's bytes with its calibration section (the last) replaced by `section`.
std::vector<unsigned char> withCalibration(const std::vector<unsigned char>& section) {
  const auto bytes = embeddedModel();
  const auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  // The last section: the one that starts with its identifier and whose knots end the bytes.
  const auto endsAt = [&](std::size_t at) {
    const std::size_t lists = u32(at + 4);
    if (lists == 0 || lists > Calibration::kMaxLists) return std::size_t{0};
    std::size_t end = at + 16 + (lists * 4 + 7) / 8 * 8;
    for (std::size_t l = 0; l < lists; ++l) end += 8 * std::size_t{u32(at + 16 + 4 * l)};
    return end;
  };
  std::size_t at = bytes.size() - 24;
  while (at > 16 && !(u32(at) == kCalibrationSection && endsAt(at) == bytes.size())) at -= 8;
  EXPECT_GT(at, 16u) << "the compiled-in model carries a calibration";
  std::vector<unsigned char> out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  out.insert(out.end(), section.begin(), section.end());
  return out;
}

TEST(TaggerModelTest, CalibrationInterpolatesBetweenItsKnots) {
  ASSERT_FALSE(Model::parse(embeddedModel())->calibration.empty());
  const auto bytes = withCalibration(calibrationSection(
      {{{0, 0.2f}, {100, 0.6f}, {200, 0.9f}}, {{-10, 0.5f}}, {{0, 0.1f}, {10, 0.3f}}}, 0.99f));
  const auto model = Model::parse(bytes);
  ASSERT_TRUE(model);
  const Calibration& c = model->calibration;
  const std::pair<std::int32_t, float> classes[] = {{INT32_MIN, 0.2f},    {-50, 0.2f},  {0, 0.2f},
                                                    {50, 0.4f},           {150, 0.75f}, {200, 0.9f},
                                                    {INT32_MAX - 1, 0.9f}};
  for (const auto& [margin, want] : classes)
    EXPECT_FLOAT_EQ(c.classConfidence(margin, false), want) << margin;
  EXPECT_FLOAT_EQ(c.classConfidence(0, true), 0.99f);
  // Each name type has its own list.
  for (const std::int32_t margin : {INT32_MIN, -10, 0, 5000})
    EXPECT_FLOAT_EQ(c.nameConfidence(margin, 0), 0.5f);
  EXPECT_FLOAT_EQ(c.nameConfidence(5, 1), 0.2f);
  EXPECT_FLOAT_EQ(c.nameConfidence(50, 1), 0.3f);
  EXPECT_FLOAT_EQ(c.nameConfidence(50, 2), 0.3f);  // the last list serves the types after it
}

TEST(TaggerModelTest, MalformedCalibrationIsRefused) {
  const Knots fine = {{0, 0.5f}};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<std::vector<unsigned char>> sections = {
      calibrationSection({}, 0.9f),                              // no lists
      calibrationSection({{}, fine}, 0.9f),                      // a list without knots
      calibrationSection({{{5, 0.5f}, {5, 0.6f}}, fine}, 0.9f),  // margins not ascending
      calibrationSection({{{1, 0.7f}, {5, 0.6f}}, fine}, 0.9f),  // confidence falling
      calibrationSection({{{1, 1.5f}}, fine}, 0.9f),             // not a probability
      calibrationSection({fine, {{1, nan}}}, 0.9f),
      calibrationSection({fine, fine}, -0.1f),
      calibrationSection(std::vector<Knots>(Calibration::kMaxLists + 1, fine), 0.9f),
  };
  for (const auto& section : sections) EXPECT_FALSE(Model::parse(withCalibration(section)));
  auto cut = calibrationSection({{{0, 0.1f}, {9, 0.8f}}, fine}, 0.9f);
  cut.resize(cut.size() - 4);
  EXPECT_FALSE(Model::parse(withCalibration(cut)));
  EXPECT_TRUE(Model::parse(withCalibration(calibrationSection({{{0, 0.1f}, {9, 0.8f}}, fine}, 0.9f))));
}

}  // namespace
