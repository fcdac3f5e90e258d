// The tagger's model below tag(): the gazetteer's look-ups and the compiled-in model's sections.
#include <gtest/gtest.h>

#include <algorithm>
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

TEST(TaggerModelTest, KnownWordsHaveTheirOwnRowsAndFrequentOnesTheirNeighbourRows) {
  const auto model = Model::parse(embeddedModel());
  ASSERT_TRUE(model);
  for (const std::string_view word : {"the", "dog", "Monday", "of", "."}) {
    const LexiconEntry entry = model->lexicon.find(describe(word).exact);
    EXPECT_NE(entry.classes, 0u) << word;
    EXPECT_NE(model->words.find(entry.slot).own, nullptr) << word;
  }
  for (const std::string_view word : {"the", "of", ".", "said"})
    EXPECT_NE(model->words.find(model->lexicon.find(describe(word).exact).slot).around, nullptr) << word;
  EXPECT_EQ(model->words.find(kNoRow).own, nullptr);
}

// The lexicon keeps with a word's lowered form the gazetteer's entry of the word alone, so that
// a known word costs no look-up in the gazetteer: the marks must be those the gazetteer gives.
TEST(TaggerModelTest, LexiconKeepsTheGazetteerEntriesOfKnownWords) {
  const auto model = Model::parse(embeddedModel());
  ASSERT_TRUE(model);
  for (const std::string_view word : {"london", "London", "the", "John", "Smith", "table", "Microsoft"}) {
    const std::uint64_t lower = describe(word).lower;
    const LexiconEntry entry = model->lexicon.find(Lexicon::lowerKey(lower));
    ASSERT_NE(entry.listed, kNotListedHere) << word;
    EXPECT_EQ(entry.listed, model->gazetteer.find(Gazetteer::key(lower))) << word;
  }
  const std::vector<std::vector<std::string_view>> sentences = {
      {"We", "flew", "from", "San", "Francisco", "to", "New", "York", "on", "Monday", "."},
      {"i", "met", "john", "smith", "of", "xqzvtk", "in", "london", "yesterday"},
      {"THE", "BANK", "OF", "AMERICA", "SAID", "NO"}};
  for (const auto& words : sentences) {
    std::vector<TokenInfo> looked, known;
    std::vector<std::uint32_t> listed;
    for (const auto w : words) {
      looked.push_back(describe(w));
      lookUp(model->lexicon, looked.back());
      known.push_back(describe(w));
      lookUp(model->lexicon, known.back(), &listed.emplace_back());
    }
    EXPECT_NE(std::count(listed.begin(), listed.end(), kNotListedHere), std::ptrdiff_t(words.size()))
        << words[0];
    markListed(model->gazetteer, looked);
    markListed(model->gazetteer, known, listed);
    for (std::size_t i = 0; i < words.size(); ++i) {
      EXPECT_EQ(looked[i].listed, known[i].listed) << words[i];
      EXPECT_EQ(looked[i].dictionaryClasses, known[i].dictionaryClasses) << words[i];
    }
  }
}

// A sentence as annotate() readies it for the passes: described, looked up in the lexicon and the
// gazetteer, with each word's stored rows and the class the lexicon fixes it to (or -1).
struct Ready {
  std::vector<TokenInfo> tokens;
  std::vector<StoredRows> stored;
  std::vector<std::int8_t> fixed;
  OwnRows own(const Model& model) const { return {stored, model.words.width()}; }
};

Ready ready(const Model& model, const std::vector<std::string_view>& words) {
  Ready r;
  for (const auto w : words) {
    r.tokens.push_back(describe(w));
    const LexiconEntry entry = lookUp(model.lexicon, r.tokens.back());
    r.stored.push_back(model.words.find(entry.slot));
    r.fixed.push_back(static_cast<std::int8_t>(entry.fixed));
  }
  markListed(model.gazetteer, r.tokens);
  describeSentence(r.tokens);
  return r;
}

LabelRules rulesOf(const Model& model) {
  std::vector<std::string_view> labels;
  for (std::size_t c = 0; c < model.names.classCount(); ++c) labels.push_back(model.names.className(c));
  return LabelRules(labels);
}

// A known word's stored rows must hold exactly what the features they stand for add up to in the
// sentence at hand, its own and those that read it as a neighbour; a feature that reads the
// sentence (its case, the gazetteer) would break that. Scoring from the rows, with the summed
// features left out, must give the scores of every feature looked up one by one.
TEST(TaggerModelTest, StoredRowsScoreAsTheFeaturesTheyStandFor) {
  const auto model = Model::parse(embeddedModel());
  ASSERT_TRUE(model);
  const std::size_t classes = model->classCount(), labels = model->names.classCount();
  const std::vector<std::vector<std::string_view>> sentences = {
      {"We", "flew", "from", "San", "Francisco", "to", "New", "York", "on", "Monday", "."},
      {"THE", "BANK", "OF", "AMERICA", "SAID", "NO"},
      {"i", "met", "john", "smith", "in", "london", "yesterday"},
      {"Annual", "Report", "Of", "The", "Board"},
      {"the", "xqzvtk", "of", "the", "zzyzx", "said", "."}};
  std::size_t ownRows = 0, neighbourRows = 0;
  for (const auto& words : sentences) {
    const Ready r = ready(*model, words);
    const auto& tokens = r.tokens;
    const OwnRows own = r.own(*model);
    const std::vector<std::uint8_t> tags(tokens.size(), 7);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      std::vector<Feature> features;
      std::vector<std::int32_t> fromRows(labels), fromFeatures(labels, 0);
      const Summed summed = startScores<std::int32_t>(own, i, 2 * classes, std::span(fromRows));
      ownRows += summed.word;
      neighbourRows += std::count(std::begin(summed.neighbour), std::end(summed.neighbour), true);
      nameContextFeatures(tokens, i, tags, summed, features);
      model->names.score(features, fromRows);
      features.clear();
      nameContextFeatures(tokens, i, tags, {}, features);
      model->names.score(features, fromFeatures);
      EXPECT_EQ(fromRows, fromFeatures) << words[i];
      // The same for both class passes, which share one section.
      std::vector<std::int32_t> classRows(2 * classes), classFromFeatures(2 * classes, 0);
      const Summed classSummed = startScores<std::int32_t>(own, i, 0, std::span(classRows));
      const auto left = std::span(tags).first(i);
      features.clear();
      classFeatures(tokens, i, left, {}, classSummed, features);
      model->passes.score(features, classRows);
      features.clear();
      classFeatures(tokens, i, left, {}, {}, features);
      model->passes.score(features, classFromFeatures);
      EXPECT_EQ(classRows, classFromFeatures) << words[i];
    }
  }
  // Most of these words are known, and many frequent enough for neighbour rows.
  EXPECT_GE(ownRows, 25u);
  EXPECT_GE(neighbourRows, 40u);
}

// The tagger scores from the stored rows of words and the tag rows, the trainer looks every
// feature up: both must decode a sentence alike, to the margins, which differ with any weight
// summed twice or left out.
TEST(TaggerModelTest, DecodingFromSummedRowsMatchesLookingUpEveryFeature) {
  const auto model = Model::parse(embeddedModel());
  ASSERT_TRUE(model);
  ASSERT_FALSE(model->tagRows.empty());
  const LabelRules rules = rulesOf(*model);
  const std::vector<std::vector<std::string_view>> sentences = {
      {"We", "flew", "from", "San", "Francisco", "to", "New", "York", "on", "Monday", "."},
      {"THE", "BANK", "OF", "AMERICA", "SAID", "NO"},
      {"i", "met", "john", "smith", "in", "london", "yesterday"},
      {"the", "xqzvtk", "of", "the", "zzyzx", "said", "Mr.", "Blorft", "of", "Qwimble", "Inc", "."},
      {"Hello"},
      {"to", "be", "or", "not", "to", "be", ",", "that", "is", "the", "question", "?"}};
  for (const auto& words : sentences) {
    const Ready r = ready(*model, words);
    const auto& tokens = r.tokens;
    const auto& fixed = r.fixed;
    const OwnRows own = r.own(*model);
    struct Decoded {
      std::vector<std::uint8_t> first, classes, labels;
      std::vector<std::int32_t> classMargins, labelMargins;
    } summed, looked;
    decodePasses(tokens, model->passes, fixed, own, summed.first, summed.classes, &summed.classMargins,
                 &model->tagRows);
    decodePasses(tokens, model->passes, fixed, {}, looked.first, looked.classes, &looked.classMargins);
    EXPECT_EQ(summed.first, looked.first) << words[0];
    EXPECT_EQ(summed.classes, looked.classes) << words[0];
    EXPECT_EQ(summed.classMargins, looked.classMargins) << words[0];
    decodeNames<std::int32_t>(tokens, looked.classes, model->names, rules, kNameBeam, summed.labels, {}, own,
                              2 * model->classCount(), &summed.labelMargins, &model->tagRows);
    decodeNames<std::int32_t>(tokens, looked.classes, model->names, rules, kNameBeam, looked.labels, {}, {},
                              0, &looked.labelMargins);
    EXPECT_EQ(summed.labels, looked.labels) << words[0];
    EXPECT_EQ(summed.labelMargins, looked.labelMargins) << words[0];
  }
}

// A word that takes "O" alone skips the scores that every hypothesis shares, so the search must
// come to the labels it comes to scoring that word in full, and to the same margins of the words
// inside names: a shared score left out of one hypothesis and not another would tell.
TEST(TaggerModelTest, WordsOutsideNamesKeepTheLabelsAndMarginsOfTheFullSearch) {
  const auto model = Model::parse(embeddedModel());
  ASSERT_TRUE(model);
  const LabelRules rules = rulesOf(*model);
  const std::vector<std::vector<std::string_view>> sentences = {
      {"Mr.", "Blorft", "said", "that", "the", "committee", "of", "Qwimble", "Inc", "would", "meet", "in",
       "New", "York", "on", "Monday", "."},
      {"Barack", "Obama", "met", "the", "prime", "minister", "of", "Japan", "in", "Tokyo", "last", "week"},
      {"the", "xqzvtk", "of", "the", "zzyzx", "said", "Mr.", "Blorft", "of", "Qwimble", "Inc", "."},
      {"i", "met", "john", "smith", "in", "london", "yesterday"},
      {"THE", "BANK", "OF", "AMERICA", "SAID", "NO"}};
  std::size_t outsideWords = 0;
  for (const auto& words : sentences) {
    const Ready r = ready(*model, words);
    const auto& tokens = r.tokens;
    const OwnRows own = r.own(*model);
    std::vector<std::uint8_t> first, classes, outside;
    decodePasses(tokens, model->passes, r.fixed, own, first, classes, nullptr, &model->tagRows);
    for (const auto& t : tokens) outside.push_back(outsideNames(t));
    struct Decoded {
      std::vector<std::uint8_t> labels;
      std::vector<std::int32_t> margins;
    } full, skipping;
    decodeNames<std::int32_t>(tokens, classes, model->names, rules, kNameBeam, full.labels, {}, own,
                              2 * model->classCount(), &full.margins, &model->tagRows);
    decodeNames<std::int32_t>(tokens, classes, model->names, rules, kNameBeam, skipping.labels, {}, own,
                              2 * model->classCount(), &skipping.margins, &model->tagRows, nullptr, outside);
    EXPECT_EQ(full.labels, skipping.labels) << words[0];
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (outside[i]) {
        ++outsideWords;
        EXPECT_EQ(skipping.labels[i], LabelRules::kOutside) << words[i];
        EXPECT_EQ(full.labels[i], LabelRules::kOutside) << words[i];
      } else if (full.labels[i] != LabelRules::kOutside) {
        EXPECT_EQ(full.margins[i], skipping.margins[i]) << words[i];
      }
    }
    // Capitals, a sentence without them, and words the model does not know are always scored.
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if ((tokens[i].flags & (kHasUpper | kSentenceNoUpper)) || tokens[i].classes == 0) {
        EXPECT_FALSE(outside[i]) << words[i];
      }
    }
  }
  EXPECT_GE(outsideWords, 4u);  // "would", "meet", "minister", "week", ...
}

// A model whose class passes hold the given features, each placed by linear probing from its
// lowest bits in a table of `slots` slots; feature k's row weighs k + 1 in the first pass and
// -(k + 1) in the second. Its lexicon and names are empty.
std::vector<unsigned char> modelWithFeatures(const std::vector<Feature>& features, std::uint32_t slots) {
  std::vector<unsigned char> b;
  const auto u32 = [&](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<unsigned char>(v >> (8 * k)));
  };
  const auto u64 = [&](std::uint64_t v) {
    for (int k = 0; k < 8; ++k) b.push_back(static_cast<unsigned char>(v >> (8 * k)));
  };
  const auto pad = [&] {
    while (b.size() % 8 != 0) b.push_back(0);
  };
  const auto linear = [&](std::string_view names, std::uint32_t classes,
                          const std::vector<std::uint64_t>& table, const std::vector<std::int16_t>& weights) {
    u32(kLinearSection);
    u32(classes);
    u32(static_cast<std::uint32_t>(table.size()));
    u32(static_cast<std::uint32_t>(weights.size() / classes));
    u32(static_cast<std::uint32_t>(names.size()));
    u32(0);
    for (const char c : names) b.push_back(static_cast<unsigned char>(c));
    pad();
    for (const auto slot : table) u64(slot);
    for (const auto w : weights) {
      b.push_back(static_cast<unsigned char>(static_cast<std::uint16_t>(w) & 0xff));
      b.push_back(static_cast<unsigned char>(static_cast<std::uint16_t>(w) >> 8));
    }
    pad();
  };
  for (const char c : kModelMagic) b.push_back(static_cast<unsigned char>(c));
  u32(3);
  u32(0);
  u32(kLexiconSection);
  u32(1);
  b.insert(b.end(), 16, 0);
  std::vector<std::uint64_t> table(slots, kEmptySlot);
  std::vector<std::int16_t> weights;
  for (std::size_t k = 0; k < features.size(); ++k) {
    std::uint32_t s = static_cast<std::uint32_t>(features[k]) & (slots - 1);
    while (table[s] != kEmptySlot) s = (s + 1) & (slots - 1);
    table[s] = (features[k] & 0xffffffff00000000ULL) | k;
    weights.push_back(static_cast<std::int16_t>(k + 1));
    weights.push_back(static_cast<std::int16_t>(-static_cast<int>(k) - 1));
  }
  linear(std::string_view("X\0X\0", 4), 2, table, weights);
  linear(std::string_view("O\0", 2), 1, {kEmptySlot}, {0});
  return b;
}

// A feature homed at `slot` whose upper half is `upper`; its top byte is the filter's.
constexpr Feature at(std::uint64_t upper, std::uint32_t slot) { return upper << 32 | slot; }

// Look-ups compare the filter a group of sixteen slots at a time, from a feature's own slot on:
// they must find what walking the slots one by one finds, in tables smaller than a group, in
// full tables, across the table's end and along runs longer than a group.
TEST(TaggerModelTest, LookUpsFindWhatWalkingTheSlotsFinds) {
  struct Case {
    const char* what;
    std::uint32_t slots;
    std::vector<Feature> stored;
    std::vector<Feature> absent;
  };
  std::vector<Feature> longRun;
  for (std::uint64_t k = 0; k < 20; ++k) longRun.push_back(at(0x5100 + k, 5));
  const Case cases[] = {
      {"four slots, wrapping",
       4,
       {at(0xa1000001, 2), at(0xa2000002, 2), at(0xa3000003, 2)},
       {at(0xa1000009, 2), at(0xb1000001, 1), at(0xa4000004, 3)}},
      {"four slots, full",
       4,
       {at(0x11, 0), at(0x12, 1), at(0x13, 2), at(0x14, 3)},
       {at(0x15, 0), at(0x16, 1)}},
      {"a run across the end",
       64,
       {at(0x71, 62), at(0x72, 62), at(0x73, 63), at(0x74, 1)},
       {at(0x75, 63), at(0x71, 63), at(0x76, 0)}},
      {"a run longer than a group", 64, longRun, {at(0x5200, 5), at(0x5100, 6)}},
  };
  for (const auto& c : cases) {
    const auto bytes = modelWithFeatures(c.stored, c.slots);
    const auto model = Model::parse(bytes);
    ASSERT_TRUE(model) << c.what;
    for (std::size_t k = 0; k < c.stored.size(); ++k) {
      std::int32_t scores[2] = {};
      model->passes.score(std::span(&c.stored[k], 1), scores);
      EXPECT_EQ(scores[0], static_cast<std::int32_t>(k + 1)) << c.what << ", feature " << k;
      EXPECT_EQ(scores[1], -static_cast<std::int32_t>(k + 1)) << c.what << ", feature " << k;
    }
    for (const Feature f : c.absent) {
      std::int32_t scores[2] = {};
      model->passes.score(std::span(&f, 1), scores);
      EXPECT_EQ(scores[0], 0) << c.what << std::hex << ", absent " << f;
    }
    // All at once, absent ones among them, as a token's features come.
    std::vector<Feature> all = c.stored;
    all.insert(all.begin() + 1, c.absent.begin(), c.absent.end());
    std::int32_t scores[2] = {};
    model->passes.score(all, scores);
    const auto n = static_cast<std::int32_t>(c.stored.size());
    EXPECT_EQ(scores[0], n * (n + 1) / 2) << c.what;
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

// The library carries the model in its read-only data; the card promises at most 16 MB.
TEST(TaggerModelTest, CompiledInModelStaysWithinItsSize) {
  EXPECT_LE(embeddedModel().size(), std::size_t{16'000'000});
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
