#include <corvanel/Bayes.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "CraftedWords.h"

namespace corvanel {
namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// pos: [good, good, fun]; neg: [bad, fun].
Bayes posNegModel() {
  Bayes bayes;
  bayes.train({"good", "good", "fun"}, "pos");
  bayes.train({"bad", "fun"}, "neg");
  return bayes;
}

// pos: [good, good, fun]; neg: [bad, boring, fun].
Bayes robinsonModel() {
  Bayes bayes;
  bayes.train({"good", "good", "fun"}, "pos");
  bayes.train({"bad", "boring", "fun"}, "neg");
  return bayes;
}

float scoreOf(const Bayes& bayes, const std::string& label) { return bayes.probabilities()->at(label); }

std::string named(const char* prefix, int number) {
  std::string name = prefix;
  name += std::to_string(number);  // not prefix + to_string: GCC 12 warns falsely on that at -O3
  return name;
}

// ---- Model and training -------------------------------------------------------------------------

TEST(BayesTest, NewClassifierIsUntrained) {
  Bayes bayes;
  EXPECT_EQ(bayes.oL(), 0);
  EXPECT_EQ(bayes.oFL("anything"), 0);
  ASSERT_TRUE(bayes.trainFrequencies());
  EXPECT_TRUE(bayes.trainFrequencies()->empty());
  ASSERT_TRUE(bayes.allFrequencies());
  EXPECT_TRUE(bayes.allFrequencies()->empty());
  ASSERT_TRUE(bayes.probabilities());
  EXPECT_TRUE(bayes.probabilities()->empty());
  EXPECT_EQ(bayes.currentLabel(), "");
  EXPECT_EQ(bayes.fScores(), nullptr);
  EXPECT_EQ(bayes.testFrequencies(), nullptr);
}

TEST(BayesTest, TrainingCountsPerLabelAndPerCall) {
  Bayes bayes;
  bayes.train({"good", "good", "fun"}, "pos");
  EXPECT_EQ(*bayes.allFrequencies(), CountedSet({"good", "fun"}));
  EXPECT_EQ(bayes.trainFrequencies()->at("pos"), CountedSet({"good", "good", "fun"}));
  bayes.setCurrentLabel("pos");
  EXPECT_EQ(bayes.oL(), 3);
  EXPECT_EQ(bayes.oFL("good"), 2);
  EXPECT_EQ(bayes.oFL("fun"), 1);
  EXPECT_EQ(bayes.oFL("bad"), 0);
  EXPECT_EQ(bayes.oFL("Good"), 0);  // case-sensitive

  bayes.train({"bad", "fun"}, "neg");
  EXPECT_EQ(*bayes.allFrequencies(), CountedSet({"good", "fun", "fun", "bad"}));
  EXPECT_EQ(bayes.allFrequencies()->total(), 4);
  EXPECT_EQ(bayes.trainFrequencies()->at("neg"), CountedSet({"bad", "fun"}));
  EXPECT_EQ(bayes.trainFrequencies()->at("pos"), CountedSet({"good", "good", "fun"}));
  bayes.setCurrentLabel("neg");
  EXPECT_EQ(bayes.oL(), 2);

  bayes.train({}, "none");
  EXPECT_EQ(bayes.allFrequencies()->total(), 4);
  EXPECT_TRUE(bayes.trainFrequencies()->at("none").empty());
  bayes.setCurrentLabel("none");
  EXPECT_EQ(bayes.oL(), 0);

  bayes.setCurrentLabel("never trained");
  EXPECT_EQ(bayes.oL(), 0);
  EXPECT_EQ(bayes.oFL("good"), 0);
}

TEST(BayesTest, RepeatedTrainingAddsOccurrencesWhateverTheBatching) {
  Bayes twice;
  twice.train({"a", "a"}, "x");
  twice.train({"a", "a", "b"}, "x");
  Bayes once;
  once.train({"a", "a", "a", "a", "b"}, "x");
  EXPECT_EQ(twice.trainFrequencies()->at("x"), once.trainFrequencies()->at("x"));
  EXPECT_EQ(twice.trainFrequencies()->at("x").count("a"), 4);
  // allFrequencies still counts calls: a was in two calls, b in one.
  EXPECT_EQ(*twice.allFrequencies(), CountedSet({"a", "a", "b"}));
}

TEST(BayesTest, PropertiesAreSharedNotCopied) {
  Bayes bayes = posNegModel();
  auto all = bayes.allFrequencies();
  bayes.train({"new"}, "pos");
  EXPECT_EQ(all->count("new"), 1);  // the getter handed out the member itself

  // A host's change through a getter is seen at once, totals included.
  bayes.trainFrequencies()->at("pos").add("good", 4);
  bayes.setCurrentLabel("pos");
  EXPECT_EQ(bayes.oL(), 8);

  auto replacement = std::make_shared<CountedSet>(CountedSet({"z"}));
  bayes.setAllFrequencies(replacement);
  EXPECT_EQ(bayes.allFrequencies().get(), replacement.get());
  EXPECT_EQ(bayes.pS(), 1.0f / 9.0f);
}

TEST(BayesTest, AbsentMembersReadAsEmptyAndDropWrites) {
  Bayes bayes = posNegModel();
  bayes.setAllFrequencies(nullptr);
  bayes.setTrainFrequencies(nullptr);
  bayes.setProbabilities(nullptr);
  bayes.train({"good"}, "pos");  // nowhere to write: dropped, no crash
  bayes.setCurrentLabel("pos");
  EXPECT_EQ(bayes.oL(), 0);
  EXPECT_EQ(bayes.pS(), 0.0f);
  bayes.guessNaiveBayes({"good"});
  bayes.guessRobinson({"good"});
  ASSERT_TRUE(bayes.testFrequencies());
  EXPECT_EQ(bayes.getTotalCount(), 0);

  bayes.setFScores(std::make_shared<FloatList>());
  bayes.getFScores();  // no labels: I = O = 1, T = N = 0, so every f is NaN
  ASSERT_EQ(bayes.fScores()->size(), 1u);
  EXPECT_TRUE(std::isnan(bayes.fScores()->front()));

  bayes.setFScores(nullptr);
  bayes.getFScores();  // appends into nothing
  EXPECT_TRUE(std::isnan(bayes.robinson()));
}

// Totals past 2^31 wrap modulo 2^32 and never overflow: run under UBSan, this test proves it.
TEST(BayesTest, TotalsPastThe32BitRangeWrap) {
  Bayes bayes = posNegModel();
  constexpr std::int64_t big = std::int64_t{1} << 31;
  bayes.trainFrequencies()->at("pos").add("good", big);
  bayes.allFrequencies()->add("good", big);
  bayes.setCurrentLabel("pos");
  EXPECT_EQ(bayes.oFL("good"), big + 2);
  EXPECT_EQ(bayes.oL(), static_cast<std::int32_t>(big + 3));  // -2147483645
  EXPECT_EQ(bayes.oL(), -2147483645);
  // pS: A = 4 + 2^31 and N + 1 = 2^31 + 4 narrow to the same 32-bit value.
  EXPECT_EQ(bayes.pS(), 1.0f);

  bayes.guessNaiveBayes({"good", "fun"});
  bayes.guessRobinson({"good", "fun"});
  EXPECT_EQ(bayes.probabilities()->size(), 2u);

  // A label total of exactly 2^32 - 1 makes N + 1 wrap to 0: pS is then A / 0.
  Bayes edge;
  edge.train({"x"}, "l");
  edge.trainFrequencies()->at("l").add("x", (std::int64_t{1} << 32) - 2);
  edge.setCurrentLabel("l");
  EXPECT_EQ(edge.oL(), -1);
  EXPECT_EQ(edge.pS(), INFINITY);
}

// ---- Training calls and merge -------------------------------------------------------------------

struct Call {
  TokenList tokens;
  std::string label;
};

// Random training calls over a small vocabulary, so that tokens repeat within and across calls;
// the empty string is among the tokens and among the labels.
std::vector<Call> randomCalls(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<Call> calls(count);
  for (Call& call : calls) {
    call.label = random() % 7 == 0 ? "" : named("l", static_cast<int>(random() % 5));
    for (std::size_t i = random() % 12; i > 0; --i)
      call.tokens.push_back(random() % 9 == 0 ? "" : named("w", static_cast<int>(random() % 40)));
  }
  return calls;
}

Bayes trainedOn(const std::vector<Call>& calls, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  Bayes bayes;
  for (std::size_t i = from; i < std::min(to, calls.size()); ++i)
    bayes.train(calls[i].tokens, calls[i].label);
  return bayes;
}

void expectSameCounts(const Bayes& a, const Bayes& b) {
  EXPECT_EQ(*a.trainFrequencies(), *b.trainFrequencies());
  EXPECT_EQ(*a.allFrequencies(), *b.allFrequencies());
  for (const auto& [label, unused] : *a.trainFrequencies())
    EXPECT_EQ(a.trainCount(label), b.trainCount(label)) << label;
}

TEST(BayesTest, TrainCountCountsCallsPerLabel) {
  Bayes bayes = posNegModel();
  bayes.train({}, "pos");
  EXPECT_EQ(bayes.trainCount("pos"), 2);
  EXPECT_EQ(bayes.trainCount("neg"), 1);
  EXPECT_EQ(bayes.trainCount("never"), 0);

  Bayes copy = bayes;  // a copy shares the tables, and the calls with them
  copy.train({"x"}, "neg");
  EXPECT_EQ(bayes.trainCount("neg"), 2);

  bayes.setTrainFrequencies(nullptr);  // nowhere to record the label: the call is dropped
  bayes.train({"x"}, "pos");
  EXPECT_EQ(bayes.trainCount("pos"), 2);
}

TEST(BayesTest, MergingShardsEqualsTrainingOnAllCallsInAnyOrderAndGrouping) {
  const std::vector<Call> calls = randomCalls(300, 11);
  const Bayes all = trainedOn(calls);
  const Bayes first = trainedOn(calls, 0, 100);
  const Bayes second = trainedOn(calls, 100, 220);
  const Bayes third = trainedOn(calls, 220);

  Bayes inOrder;
  for (const Bayes* shard : {&first, &second, &third}) inOrder.merge(*shard);
  expectSameCounts(all, inOrder);

  Bayes reversed = third;  // a trained shard merges into itself the others, last first
  reversed.merge(second);
  reversed.merge(first);
  expectSameCounts(all, reversed);

  Bayes grouped = trainedOn(calls, 0, 100);
  Bayes rest = trainedOn(calls, 220);
  rest.merge(second);
  grouped.merge(rest);
  expectSameCounts(all, grouped);

  // Equal counts give equal scores, bit for bit, whatever order the tables were filled in.
  const TokenList scored = calls[5].tokens;
  Bayes a = all;
  a.guessNaiveBayes(scored);
  const ScoreTable naive = *a.probabilities();
  a.guessRobinson(scored);
  const ScoreTable robinson = *a.probabilities();
  grouped.guessNaiveBayes(scored);
  for (const auto& [label, score] : naive) EXPECT_EQ(bits(scoreOf(grouped, label)), bits(score)) << label;
  grouped.guessRobinson(scored);
  for (const auto& [label, score] : robinson) EXPECT_EQ(bits(scoreOf(grouped, label)), bits(score)) << label;
}

TEST(BayesTest, MergeWithItselfAndWithNullMembers) {
  const std::vector<Call> calls = randomCalls(40, 3);
  Bayes doubled = trainedOn(calls);
  doubled.merge(doubled);
  std::vector<Call> twice = calls;
  twice.insert(twice.end(), calls.begin(), calls.end());
  expectSameCounts(trainedOn(twice), doubled);

  Bayes withNulls;
  withNulls.setAllFrequencies(nullptr);
  withNulls.merge(posNegModel());  // allFrequencies is dropped, the labels are not
  EXPECT_EQ(withNulls.trainFrequencies()->at("pos"), CountedSet({"good", "good", "fun"}));
  EXPECT_EQ(withNulls.trainCount("neg"), 1);

  Bayes source = posNegModel();
  source.setTrainFrequencies(nullptr);
  Bayes into;
  into.merge(source);  // no labels to add; allFrequencies still adds up
  EXPECT_TRUE(into.trainFrequencies()->empty());
  EXPECT_EQ(into.allFrequencies()->total(), 4);
}

// ---- Naive Bayes ---------------------------------------------------------------------------------

TEST(BayesTest, NaiveBayesWorkedExampleIsBitExact) {
  for (const TokenList& tokens : {TokenList{"good", "fun", "fun"}, TokenList{"good", "fun"}}) {
    Bayes bayes = posNegModel();
    bayes.guessNaiveBayes(tokens);
    EXPECT_EQ(scoreOf(bayes, "pos"), 0.75f);
    EXPECT_EQ(bits(scoreOf(bayes, "neg")), 0x3EE38E3Au);  // 0.44444448, not the float nearest 4/9
    EXPECT_EQ(*bayes.testFrequencies(), CountedSet(tokens));
  }
}

TEST(BayesTest, NaiveBayesFactorsOnTheirOwn) {
  Bayes bayes = posNegModel();
  EXPECT_EQ(bayes.pLSSum(), 0.0f);  // no testFrequencies yet
  EXPECT_EQ(bayes.pS(), 4.0f);      // currentLabel "" names no label: denominator 1
  bayes.setTestFrequencies(std::make_shared<CountedSet>(CountedSet({"good", "fun"})));
  EXPECT_EQ(bayes.pLSSum(), 0.0f);
  bayes.setCurrentLabel("neg");
  EXPECT_EQ(bayes.pLSSum(), 1.0f / 3.0f);
  EXPECT_EQ(bayes.pS(), 4.0f / 3.0f);
}

TEST(BayesTest, NaiveBayesDegenerateInputs) {
  {
    Bayes bayes = posNegModel();
    bayes.guessNaiveBayes({});
    EXPECT_EQ(scoreOf(bayes, "pos"), 0.0f);
    EXPECT_EQ(scoreOf(bayes, "neg"), 0.0f);
    bayes.guessNaiveBayes({"zzz"});
    EXPECT_EQ(scoreOf(bayes, "pos"), 0.0f);
    EXPECT_EQ(scoreOf(bayes, "neg"), 0.0f);
  }
  {
    Bayes bayes;
    bayes.train({"good", "good", "fun"}, "pos");
    bayes.train({}, "none");
    bayes.guessNaiveBayes({"good", "zzz"});
    EXPECT_EQ(scoreOf(bayes, "pos"), 0.25f);
    EXPECT_EQ(scoreOf(bayes, "none"), 0.0f);
    bayes.setCurrentLabel("none");
    EXPECT_EQ(bayes.pS(), 2.0f);
  }
  {
    Bayes bayes;  // nothing trained: only testFrequencies changes
    bayes.setCurrentLabel("kept");
    bayes.guessNaiveBayes({"a"});
    EXPECT_TRUE(bayes.probabilities()->empty());
    EXPECT_EQ(bayes.currentLabel(), "kept");
    EXPECT_EQ(*bayes.testFrequencies(), CountedSet({"a"}));
  }
}

TEST(BayesTest, ScoreTableIsOverwrittenButNeverShrinks) {
  Bayes bayes = posNegModel();
  bayes.guessNaiveBayes({"good", "fun"});
  bayes.guessNaiveBayes({"bad"});
  EXPECT_EQ(scoreOf(bayes, "pos"), 0.0f);
  EXPECT_EQ(scoreOf(bayes, "neg"), 1.0f / 3.0f * (4.0f / 3.0f));

  auto table = std::make_shared<LabelTable>();
  (*table)["other"] = CountedSet({"bad"});
  bayes.setTrainFrequencies(table);
  bayes.guessRobinson({"bad"});
  EXPECT_EQ(bayes.probabilities()->size(), 3u);
  EXPECT_EQ(scoreOf(bayes, "pos"), 0.0f);  // left as naive Bayes wrote it
  EXPECT_EQ(bayes.currentLabel(), "other");
}

// ---- Hostile text --------------------------------------------------------------------------------

// Slots read per word in each table that training on `text` twice and guessing it fill: the
// label's set, allFrequencies, and testFrequencies after each guess.
std::array<double, 4> tableCosts(Bayes& bayes, const TokenList& text, const std::string& label) {
  bayes.train(text, label);
  bayes.train(text, label);  // the second call adds to the label's set in place
  bayes.guessNaiveBayes(text);
  const double naive = testing::probeCost(*bayes.testFrequencies(), text).mean;
  bayes.guessRobinson(text);
  const double robinson = testing::probeCost(*bayes.testFrequencies(), text).mean;
  return {testing::probeCost(bayes.trainFrequencies()->at(label), text).mean,
          testing::probeCost(*bayes.allFrequencies(), text).mean, naive, robinson};
}

TEST(BayesTest, TextCraftedAgainstTheHashCostsWhatRandomTextCosts) {
  Bayes bayes = posNegModel();
  const std::array<double, 4> random = tableCosts(bayes, testing::randomWords(4000, 5), "random");
  const std::array<double, 4> crafted =
      tableCosts(bayes, testing::craftedWords(kFixedHashKey, 4000, 6), "crafted");
  for (std::size_t table = 0; table < crafted.size(); ++table)
    EXPECT_LT(crafted[table], 2 * random[table] + 1)
        << "table " << table << ", random text: " << random[table];
}

// ---- Robinson -------------------------------------------------------------------------------------

TEST(BayesTest, RobinsonWorkedExample) {
  Bayes bayes = robinsonModel();
  EXPECT_EQ(bayes.getTotalCount(), 5);
  bayes.guessRobinson({"good", "fun", "fun"});
  EXPECT_NEAR(scoreOf(bayes, "pos"), 0.359334f, 1e-6);
  EXPECT_NEAR(scoreOf(bayes, "neg"), -0.236006f, 1e-6);

  // The f scores step by step, against pos.
  bayes.setCurrentLabel("pos");
  bayes.setFScores(std::make_shared<FloatList>());
  bayes.getFScores();
  ASSERT_EQ(bayes.fScores()->size(), 2u);
  const float good =
      bayes.testFrequencies()->begin()->first == "good" ? (*bayes.fScores())[0] : (*bayes.fScores())[1];
  EXPECT_EQ(good, 3.0f / (0.5f + 3.0f));  // q = 5/3 truncates to 1; untruncated would give 0.782609
  EXPECT_NEAR(bayes.robinson(), 0.359334f, 1e-6);

  // Scoring the list again without clearing doubles the f scores but keeps the combination.
  bayes.getFScores();
  EXPECT_EQ(bayes.fScores()->size(), 4u);
  EXPECT_NEAR(bayes.robinson(), 0.359334f, 1e-6);
}

TEST(BayesTest, RobinsonCases) {
  struct Case {
    const char* name;
    std::vector<std::pair<TokenList, std::string>> training;
    TokenList scored;
    std::vector<std::pair<std::string, float>> expected;
  };
  const std::vector<Case> cases = {
      {"complementary labels give opposite scores",
       {{{"good", "good", "fun"}, "pos"}, {{"bad", "fun"}, "neg"}},
       {"good", "fun", "fun"},
       {{"pos", 0.359334f}, {"neg", -0.359334f}}},
      {"only distinct tokens count",
       {{{"good", "good", "fun"}, "pos"}, {{"bad", "boring", "fun"}, "neg"}},
       {"good", "fun"},
       {{"pos", 0.359334f}, {"neg", -0.236006f}}},
      {"one distinct token gives 2f - 1",
       {{{"good", "good", "fun"}, "pos"}, {{"bad", "boring", "fun"}, "neg"}},
       {"good"},
       {{"pos", 0.714286f}, {"neg", -0.666667f}}},
      {"an unknown token scores N / (T + N)",
       {{{"good", "good", "fun"}, "pos"}, {{"bad", "boring", "fun"}, "neg"}},
       {"zzz"},
       {{"pos", 2 * (2.0f / 7.0f) - 1}, {"neg", 2 * 0.375f - 1}}},
      {"a single label scores an unknown token 0.5", {{{"a", "b"}, "only"}}, {"zzz"}, {{"only", 0.0f}}},
      {"I can exceed T", {{{"x", "x", "x"}, "pos"}}, {"x", "y"}, {{"pos", 0.546918f}}},
      {"a label trained only on an empty list scores -1",
       {{{"a", "b"}, "full"}, {{}, "empty"}},
       {"a"},
       {{"empty", -1.0f}}},
  };
  for (const Case& c : cases) {
    Bayes bayes;
    for (const auto& [tokens, label] : c.training) bayes.train(tokens, label);
    bayes.guessRobinson(c.scored);
    for (const auto& [label, score] : c.expected)
      EXPECT_NEAR(scoreOf(bayes, label), score, 1e-6) << c.name << ": " << label;
  }
}

TEST(BayesTest, RobinsonDegenerateInputsGiveIeeeValues) {
  Bayes bayes = robinsonModel();
  bayes.guessRobinson({});
  EXPECT_TRUE(std::isnan(scoreOf(bayes, "pos")));
  EXPECT_TRUE(std::isnan(scoreOf(bayes, "neg")));

  Bayes empties;  // only empty sets trained: T = N = 0, every f is NaN
  empties.train({}, "a");
  empties.train({}, "b");
  empties.guessRobinson({"x"});
  EXPECT_TRUE(std::isnan(scoreOf(empties, "a")));

  Bayes untrained;
  untrained.guessRobinson({"x"});
  EXPECT_TRUE(untrained.probabilities()->empty());
  EXPECT_EQ(untrained.fScores(), nullptr);
}

TEST(BayesTest, RobinsonCombinationInSinglePrecision) {
  Bayes bayes;
  bayes.setFScores(std::make_shared<FloatList>(100, 0.9f));
  EXPECT_NEAR(bayes.robinson(), 0.818182f, 1e-6);  // G underflows to 0: not 0.8
  bayes.setFScores(std::make_shared<FloatList>());
  EXPECT_TRUE(std::isnan(bayes.robinson()));
}

TEST(BayesTest, RobinsonLeavesTheLastLabelsState) {
  Bayes bayes = robinsonModel();
  auto before = std::make_shared<FloatList>(FloatList{0.25f});
  bayes.setFScores(before);
  bayes.guessRobinson({"good", "fun"});
  EXPECT_EQ(*before, FloatList{0.25f});  // a new list per label, the host's list untouched
  ASSERT_TRUE(bayes.fScores());
  EXPECT_EQ(bayes.fScores()->size(), 2u);
  const std::string last = bayes.currentLabel();
  ASSERT_TRUE(last == "pos" || last == "neg");

  // The list left behind is the last label's, exactly as the step-by-step walk gives it.
  const FloatList left = *bayes.fScores();
  bayes.setFScores(std::make_shared<FloatList>());
  bayes.getFScores();
  EXPECT_EQ(*bayes.fScores(), left);
}

// The one-pass scoring of both methods must equal, bit for bit, what the public steps give.
TEST(BayesTest, ScoringEqualsTheStepByStepOperationsOnFiftyLabels) {
  std::mt19937 random(42);
  std::uniform_int_distribution<int> word(0, 299);
  std::uniform_int_distribution<int> length(0, 40);
  Bayes bayes;
  for (int call = 0; call < 400; ++call) {
    TokenList tokens;
    for (int i = length(random); i > 0; --i) tokens.push_back(named("w", word(random)));
    bayes.train(tokens, named("label", call % 50));
  }
  ASSERT_EQ(bayes.trainFrequencies()->size(), 50u);

  for (int round = 0; round < 20; ++round) {
    TokenList tokens;
    for (int i = length(random); i > 0; --i) tokens.push_back(named("w", word(random) + 20));
    bayes.guessRobinson(tokens);
    const ScoreTable robinson = *bayes.probabilities();
    bayes.guessNaiveBayes(tokens);
    const ScoreTable naive = *bayes.probabilities();
    for (const auto& [label, unused] : *bayes.trainFrequencies()) {
      bayes.setCurrentLabel(label);
      EXPECT_EQ(bits(naive.at(label)), bits(bayes.pLSSum() * bayes.pS())) << label;
      bayes.setFScores(std::make_shared<FloatList>());
      bayes.getFScores();
      EXPECT_EQ(bits(robinson.at(label)), bits(bayes.robinson())) << label;
    }
  }
}

}  // namespace
}  // namespace corvanel
