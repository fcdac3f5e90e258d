#include <corvanel/Model.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CraftedWords.h"
#include "classifier/ComplementPower.h"
#include "classifier/Crc32c.h"
#include "classifier/ModelFormat.h"
#include "classifier/ModelInternals.h"
#include "classifier/ModelReader.h"
#include "classifier/ModelScorer.h"
#include "classifier/RobinsonBest.h"
#include "classifier/ScoreArithmetic.h"

namespace corvanel {
namespace {

using Bytes = std::vector<std::byte>;

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

std::string named(const char* prefix, std::uint32_t number) {
  std::string name = prefix;
  name += std::to_string(number);
  return name;
}

// A random token list over `vocabulary` words, with repeats, the empty string and, when
// `unknown`, words no model holds.
TokenList randomTokens(std::mt19937& random, std::uint32_t vocabulary, std::uint32_t longest, bool unknown) {
  TokenList tokens(random() % (longest + 1));
  for (std::string& token : tokens) {
    const std::uint32_t pick = random() % 20;
    if (pick == 0) {
      token = "";
    } else if (unknown && pick == 1) {
      token = named("unknown", random() % 5);
    } else {
      token = named("w", random() % vocabulary);
    }
  }
  return tokens;
}

// Random training calls under `labels` labels (the empty string among them), and a few counts
// far above what training gives, so that the scores meet large counts too.
Bayes randomBayes(std::uint32_t seed, std::uint32_t labels, std::uint32_t vocabulary, std::uint32_t calls) {
  std::mt19937 random(seed);
  Bayes bayes;
  for (std::uint32_t c = 0; c < calls; ++c) {
    const std::uint32_t label = random() % labels;
    bayes.train(randomTokens(random, vocabulary, 30, false), label == 0 ? "" : named("l", label));
  }
  for (auto& [label, counted] : *bayes.trainFrequencies()) {
    if (random() % 3 == 0) counted.add(named("w", random() % vocabulary), 5000 + random() % 100000);
  }
  return bayes;
}

// What a Bayes writes under each label for `tokens`.
ScoreTable guessed(const Bayes& trained, const TokenList& tokens, Method method) {
  Bayes bayes = trained;
  bayes.setProbabilities(std::make_shared<ScoreTable>());
  if (method == Method::NaiveBayes) bayes.guessNaiveBayes(tokens);
  if (method == Method::Robinson) bayes.guessRobinson(tokens);
  return *bayes.probabilities();
}

void expectSameBits(const ScoreTable& expected, const ScoreTable& actual, const std::string& what) {
  ASSERT_EQ(expected.size(), actual.size()) << what;
  for (const auto& [label, score] : expected) {
    ASSERT_TRUE(actual.contains(label)) << what << ", label '" << label << "'";
    EXPECT_EQ(bits(score), bits(actual.at(label)))
        << what << ", label '" << label << "': " << score << " against " << actual.at(label);
  }
}

void expectSameCounts(const Bayes& a, const Bayes& b) {
  EXPECT_EQ(*a.trainFrequencies(), *b.trainFrequencies());
  EXPECT_EQ(*a.allFrequencies(), *b.allFrequencies());
  for (const auto& [label, unused] : *a.trainFrequencies())
    EXPECT_EQ(a.trainCount(label), b.trainCount(label)) << label;
}

// pos: [good, good, fun]; neg: [bad, fun].
Bayes posNeg() {
  Bayes bayes;
  bayes.train({"good", "good", "fun"}, "pos");
  bayes.train({"bad", "fun"}, "neg");
  return bayes;
}

constexpr std::uint64_t kSeed = 20261225;

// ---- Scores --------------------------------------------------------------------------------------

// From 2 labels to 300, so that the loops over labels run both whole vectors and their rests.
TEST(ModelTest, NaiveBayesAndRobinsonEqualBayesBitForBit) {
  for (std::uint32_t seed = 1; seed <= 14; ++seed) {
    const std::uint32_t labels = seed == 13 ? 37 : seed == 14 ? 300 : 2 + seed % 9;
    const Bayes bayes = randomBayes(seed, labels, 60, seed > 12 ? 20 * labels : 20 + 15 * seed);
    const Model model(bayes);
    std::mt19937 random(seed);
    for (int round = 0; round < 25; ++round) {
      const TokenList tokens = randomTokens(random, 70, 40, true);
      for (const Method method : {Method::NaiveBayes, Method::Robinson})
        expectSameBits(guessed(bayes, tokens, method), model.score(tokens, method),
                       "seed " + std::to_string(seed) + ", round " + std::to_string(round));
    }
  }
}

TEST(ModelTest, NaiveBayesAndRobinsonEqualBayesOnDegenerateModels) {
  Bayes wrapped = posNeg();  // pos's total is 2^32 - 1: N + 1 wraps to 0, so pS and terms divide by 0
  wrapped.trainFrequencies()->at("pos").add("good", (std::int64_t{1} << 32) - 4);
  Bayes emptyLabel = posNeg();  // a label trained only on an empty list
  emptyLabel.train({}, "none");
  Bayes onlyEmpty;  // T = N = 0: every f is NaN
  onlyEmpty.train({}, "a");
  onlyEmpty.train({}, "b");
  Bayes noAll = posNeg();  // A = 0: every naive Bayes score is 0
  noAll.setAllFrequencies(nullptr);
  const std::vector<TokenList> lists = {{}, {"good"}, {"good", "fun", "fun"}, {"zzz"}, {"good", "zzz"}, {""}};
  int index = 0;
  for (const Bayes* bayes : {&wrapped, &emptyLabel, &onlyEmpty, &noAll}) {
    const Model model(*bayes);
    for (const TokenList& tokens : lists) {
      for (const Method method : {Method::NaiveBayes, Method::Robinson})
        expectSameBits(guessed(*bayes, tokens, method), model.score(tokens, method),
                       "model " + std::to_string(index) + ", " + std::to_string(tokens.size()) + " tokens");
    }
    ++index;
  }
  EXPECT_EQ(bits(Model(posNeg()).score({"good", "fun"}, Method::NaiveBayes).at("neg")), 0x3EE38E3Au);
}

// The model's power step decides most floats without calling pow: it must decide them all as
// pow does, for products near 0 and 1, subnormal ones, and exponents of 1 to 1 / 10^6.
TEST(ModelTest, PowerStepEqualsThePowFunctionBitForBit) {
  std::mt19937_64 random(17);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_int_distribution<int> scale(0, 149);
  std::size_t compared = 0;
  for (int i = 0; i < 2000000; ++i) {
    float x = unit(random);
    switch (i % 4) {
      case 1:
        x = std::ldexp(x, -scale(random));
        break;  // down to the subnormals
      case 2:
        x = 1.0f - std::ldexp(x, -scale(random) % 24);
        break;  // just below 1
      case 3:
        x = std::bit_cast<float>(static_cast<std::uint32_t>(random() % 0x3f800001u));
        break;
      default:
        break;
    }
    const std::size_t n = i % 5 == 0 ? 1 + random() % 1000000 : 1 + random() % 60;
    const double e = static_cast<double>(1.0f / static_cast<float>(n));
    const float expected = static_cast<float>(1.0 - std::pow(static_cast<double>(x), e));
    ASSERT_EQ(bits(scoring::complementPower(x, e)), bits(expected)) << "x = " << x << ", n = " << n;
    ++compared;
  }
  for (const float x : {0.0f, -0.0f, 1.0f, 1.5f, -0.25f, NAN, INFINITY, 0x1p-149f})
    for (const double e : {1.0, 0.5, double{INFINITY}, 0.0, -1.0})
      EXPECT_EQ(bits(scoring::complementPower(x, e)), bits(static_cast<float>(1.0 - std::pow(double{x}, e))))
          << x << " " << e;
  EXPECT_EQ(compared, 2000000u);
}

// The estimate that rules labels out of Robinson's best must keep within its bound of the exact
// step, for products from 0 and the subnormals to just below 1 and exponents of 1 to 2^-10, and
// give NaN outside that range;
// the bound shrinks where the scores crowd, near -1 and 1.
TEST(ModelTest, RobinsonEstimateKeepsWithinItsBoundOfTheExactStep) {
  std::mt19937_64 random(23);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_int_distribution<int> scale(0, 160);
  const auto product = [&](int kind) {
    const float x = unit(random);
    if (kind == 1) return std::ldexp(x, -scale(random));              // down to the subnormals and 0
    if (kind == 2) return 1.0f - std::ldexp(x, -scale(random) % 24);  // just below 1
    return x;
  };
  float worst = 0.0f;
  for (int i = 0; i < 1000000; ++i) {
    const float f = product(i % 3);
    const float g = product(i / 3 % 3);
    if (f >= 1.0f || g >= 1.0f) continue;
    const std::uint32_t n = i % 7 == 0 ? 1024 : 1 + random() % 1024;
    const double e = static_cast<double>(1.0f / static_cast<float>(n));
    const float exact =
        scoring::robinsonFromPowers(scoring::complementPower(g, e), scoring::complementPower(f, e));
    const float estimate = scoring::estimatedRobinson(f, g, static_cast<float>(e));
    const float bound = (1.0f - exact * exact) * 0x1p-18f + 0x1p-21f;
    worst = std::max(worst, std::fabs(estimate - exact) / bound);
    ASSERT_LE(std::fabs(estimate - exact), bound) << "F = " << f << ", G = " << g << ", n = " << n;
  }
  EXPECT_GT(worst, 0.0f);
  for (const float outside : {1.0f, -0.0f, -0.5f, 1.5f, NAN, INFINITY})
    EXPECT_TRUE(std::isnan(scoring::estimatedRobinson(outside, 0.5f, 0.5f))) << outside;
}

// Robinson's best labels come from the estimate's survivors: the same labels and bits as every
// label's exact score gives, ties to the first label included.
TEST(ModelTest, RobinsonPredictGivesWhatEveryScoreGives) {
  const auto expected = [](const Model& model, const TokenList& tokens, std::size_t k) {
    const ScoreTable table = model.score(tokens, Method::Robinson);
    std::vector<Prediction> all;
    for (const std::string& label : model.labels()) all.push_back({label, table.at(label)});
    std::stable_sort(all.begin(), all.end(), [](const Prediction& a, const Prediction& b) {
      if (std::isnan(a.score) != std::isnan(b.score)) return std::isnan(b.score);
      return !std::isnan(a.score) && a.score > b.score;
    });
    all.resize(std::min(k, all.size()));
    return all;
  };
  Bayes twins = randomBayes(41, 60, 80, 600);  // every label beside a twin with its counts
  const auto labelSets = *twins.trainFrequencies();
  for (const auto& [label, counted] : labelSets) {
    if (!label.empty()) twins.trainFrequencies()->emplace(label + "~", counted);
  }
  const std::vector<Bayes> bayes = {randomBayes(40, 40, 60, 400), randomBayes(42, 300, 70, 3000), twins};
  std::mt19937 random(43);
  for (std::size_t m = 0; m < bayes.size(); ++m) {
    const Model model(bayes[m]);
    std::vector<TokenList> lists = {{}, {"zzz"}};
    for (int round = 0; round < 40; ++round) lists.push_back(randomTokens(random, 80, 60, true));
    for (const TokenList& tokens : lists) {
      for (const std::size_t k : {1u, 2u, 5u}) {
        const std::vector<Prediction> want = expected(model, tokens, k);
        const std::vector<Prediction> got = model.predict(tokens, k, Method::Robinson);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
          EXPECT_EQ(got[i].label, want[i].label) << "model " << m << ", k " << k << ", place " << i;
          EXPECT_EQ(bits(got[i].score), bits(want[i].score)) << "model " << m << ", k " << k;
        }
        if (m == 2 && k > 1 && !got[0].label.empty() && !std::isnan(got[0].score)) {
          EXPECT_EQ(bits(got[1].score), bits(got[0].score)) << "the best label's twin ties with it";
        }
      }
    }
  }
}

TEST(ModelTest, MultinomialIsMultinomialNaiveBayes) {
  Bayes bayes;
  bayes.train({"good", "good", "fun"}, "pos");
  bayes.train({"great"}, "pos");
  bayes.train({"bad", "fun"}, "neg");
  bayes.trainFrequencies()->emplace("quiet", CountedSet({"hush"}));  // no recorded call: counts as one
  const Model model(bayes);
  ASSERT_EQ(model.vocabularySize(), 5u);  // bad fun good great hush

  // Priors 2/4, 1/4, 1/4; totals pos 4, neg 2, quiet 1; |V| = 5. "zzz" is skipped.
  const TokenList tokens = {"good", "fun", "zzz", "good"};
  auto logLikelihood = [](double prior, std::vector<double> counts, double total) {
    double sum = std::log(prior);
    for (const double c : counts) sum += std::log((c + 1) / (total + 5));
    return sum;
  };
  const double pos = logLikelihood(0.5, {2, 1, 2}, 4);
  const double neg = logLikelihood(0.25, {0, 1, 0}, 2);
  const double quiet = logLikelihood(0.25, {0, 0, 0}, 1);
  const double evidence = std::exp(pos) + std::exp(neg) + std::exp(quiet);
  const ScoreTable scores = model.score(tokens);
  EXPECT_NEAR(scores.at("pos"), std::exp(pos) / evidence, 1e-6);
  EXPECT_NEAR(scores.at("neg"), std::exp(neg) / evidence, 1e-6);
  EXPECT_NEAR(scores.at("quiet"), std::exp(quiet) / evidence, 1e-6);
  EXPECT_NEAR(scores.at("pos") + scores.at("neg") + scores.at("quiet"), 1.0f, 1e-6);

  // Nothing known: the priors alone.
  const ScoreTable priors = model.score({"zzz"});
  EXPECT_NEAR(priors.at("pos"), 0.5f, 1e-6);
  EXPECT_NEAR(priors.at("quiet"), 0.25f, 1e-6);
}

TEST(ModelTest, PredictGivesTheBestLabelsWithTiesToTheFirstLabel) {
  Bayes bayes;
  bayes.train({"x"}, "b");
  bayes.train({"x"}, "a");
  bayes.train({"y"}, "c");
  const Model model(bayes);
  EXPECT_EQ(model.labels(), (std::vector<std::string>{"a", "b", "c"}));

  const std::vector<Prediction> two = model.predict({"x"}, 2);  // a and b tie
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].label, "a");
  EXPECT_EQ(two[1].label, "b");
  EXPECT_EQ(two[0].score, two[1].score);
  EXPECT_EQ(model.predict({"y"}).at(0).label, "c");
  EXPECT_EQ(model.predict({"x"}, 10).size(), 3u);
  EXPECT_TRUE(model.predict({"x"}, 0).empty());

  const std::vector<Prediction> robinson = model.predict({}, 3, Method::Robinson);  // all NaN
  ASSERT_EQ(robinson.size(), 3u);
  EXPECT_EQ(robinson[0].label, "a");
  EXPECT_TRUE(std::isnan(robinson[0].score));

  Bayes labelsAndNaN;  // a NaN score goes after every number
  labelsAndNaN.train({}, "a");
  labelsAndNaN.train({"x"}, "b");
  labelsAndNaN.trainFrequencies()->at("a").add("x", (std::int64_t{1} << 32) - 1);  // N + 1 wraps to 0
  const std::vector<Prediction> naive = Model(labelsAndNaN).predict({"zzz"}, 2, Method::NaiveBayes);
  EXPECT_EQ(naive.at(0).label, "b");
  EXPECT_TRUE(std::isnan(naive.at(1).score));

  const Model empty{Bayes()};
  EXPECT_TRUE(empty.predict({"x"}).empty());
  EXPECT_TRUE(empty.score({"x"}).empty());
  EXPECT_EQ(empty.vocabularySize(), 0u);
}

TEST(ModelTest, ExplainWeighsEachDistinctToken) {
  Bayes bayes = posNeg();
  bayes.train({"bad"}, "other");
  const Model model(bayes);
  const TokenList tokens = {"fun", "good", "good", "zzz"};

  // Naive Bayes: count / (N + 1) under pos (N = 3); zzz weighs 0.
  const std::vector<Contribution> naive = model.explain(tokens, "pos", Method::NaiveBayes);
  ASSERT_EQ(naive.size(), 3u);
  EXPECT_EQ(naive[0].token, "good");
  EXPECT_EQ(naive[0].weight, 2.0f / 4.0f);
  EXPECT_EQ(naive[1].weight, 1.0f / 4.0f);
  EXPECT_EQ(naive[2].token, "zzz");
  EXPECT_EQ(naive[2].weight, 0.0f);

  // Robinson: f - 0.5, with f for one token S = 2f - 1.
  for (const Contribution& c : model.explain(tokens, "neg", Method::Robinson)) {
    const float single = model.score({c.token}, Method::Robinson).at("neg");
    EXPECT_NEAR(2 * c.weight, single, 1e-6) << c.token;
  }

  // Multinomial: occurrences × (log P(t | pos) − its mean over neg and other); |V| = 3 and zzz is
  // skipped.
  const std::vector<Contribution> multinomial = model.explain(tokens, "pos");
  ASSERT_EQ(multinomial.size(), 2u);
  auto lp = [&](double count, double total) { return std::log((count + 1) / (total + 3)); };
  const double good = 2 * (lp(2, 3) - (lp(0, 2) + lp(0, 1)) / 2);
  const double fun = lp(1, 3) - (lp(1, 2) + lp(0, 1)) / 2;
  EXPECT_EQ(multinomial[0].token, "good");
  EXPECT_NEAR(multinomial[0].weight, good, 1e-5);
  EXPECT_NEAR(multinomial[1].weight, fun, 1e-5);

  EXPECT_TRUE(model.explain(tokens, "missing").empty());
}

// ---- Bytes -----------------------------------------------------------------------------------------

TEST(ModelTest, BytesReadBackGiveTheSameModel) {
  const Bayes bayes = randomBayes(7, 6, 80, 120);
  const Metadata metadata = {
      {"features", "tokens,bigrams"}, {"", "empty key"}, {"note", std::string("\0\xff", 2)}};
  const Model model(bayes, metadata, kSeed);
  const Bytes bytes = model.toBytes();
  const Model copied = Model::fromBytes(bytes);
  const Model viewed = Model::view(bytes);
  EXPECT_NO_THROW(Model::verify(bytes));

  std::mt19937 random(3);
  for (const Model* read : {&copied, &viewed}) {
    EXPECT_EQ(read->labels(), model.labels());
    EXPECT_EQ(read->metadata(), metadata);
    EXPECT_EQ(read->vocabularySize(), model.vocabularySize());
    EXPECT_EQ(read->toBytes(), bytes);
    for (int round = 0; round < 10; ++round) {
      const TokenList tokens = randomTokens(random, 90, 30, true);
      for (const Method method : {Method::NaiveBayes, Method::Robinson, Method::Multinomial})
        expectSameBits(model.score(tokens, method), read->score(tokens, method), "read back");
    }
  }

  // toBayes gives the counts back, and snapshotting it again gives the same bytes.
  const Bayes back = viewed.toBayes();
  expectSameCounts(bayes, back);
  EXPECT_EQ(Model(back, metadata, kSeed).toBytes(), bytes);
}

TEST(ModelTest, SameCountsAndSeedGiveSameBytesWhateverTheOrderOfTraining) {
  std::mt19937 random(5);
  std::vector<std::pair<TokenList, std::string>> calls;
  for (int c = 0; c < 200; ++c)
    calls.emplace_back(randomTokens(random, 50, 20, true), named("l", random() % 6));
  Bayes all;
  for (const auto& [tokens, label] : calls) all.train(tokens, label);
  std::vector<Bayes> shards(4);
  for (std::size_t c = 0; c < calls.size(); ++c) shards[c % 4].train(calls[c].first, calls[c].second);

  Bayes forward;
  for (const Bayes& shard : shards) forward.merge(shard);
  Bayes grouped = shards[3];
  Bayes pair = shards[1];
  pair.merge(shards[0]);
  grouped.merge(shards[2]);
  grouped.merge(pair);

  const Bytes bytes = Model(all, {{"k", "v"}}, kSeed).toBytes();
  EXPECT_EQ(Model(forward, {{"k", "v"}}, kSeed).toBytes(), bytes);
  EXPECT_EQ(Model(grouped, {{"k", "v"}}, kSeed).toBytes(), bytes);

  // A random key gives other bytes (another table) and the same scores.
  const Model drawn(all, {{"k", "v"}});
  EXPECT_NE(drawn.toBytes(), bytes);
  const TokenList tokens = calls[0].first;
  for (const Method method : {Method::NaiveBayes, Method::Robinson, Method::Multinomial})
    expectSameBits(drawn.score(tokens, method), Model::fromBytes(bytes).score(tokens, method), "other key");
}

TEST(ModelTest, ChecksumIsCrc32c) {
  const std::string text = "123456789";
  EXPECT_EQ(crc32c(format::asBytes(text)), 0xE3069283u);
  EXPECT_EQ(detail::crc32cPortable(format::asBytes(text)), 0xE3069283u);
  const Bytes bytes = Model(randomBayes(2, 4, 30, 40), {}, kSeed).toBytes();  // both paths, in pieces too
  const std::span<const std::byte> all(bytes);
  EXPECT_EQ(detail::crc32cPortable(all.subspan(3)), crc32c(all.subspan(3)));
  EXPECT_EQ(crc32c(all.subspan(100), crc32c(all.subspan(0, 100))), crc32c(all));
}

// The format is a promise to files already written: a change to the layout, the hash or the
// checksum must come with a new format version. docs/model-format.md takes these bytes apart.
TEST(ModelTest, FormatOfEveryVersionIsUnchanged) {
  struct Case {
    std::uint32_t version;
    std::size_t size;
    std::uint32_t crc;
  };
  for (const Case& c : {Case{1, 424, 3482532543u}, Case{2, 440, 2937492689u}}) {
    const Bytes bytes =
        ModelInternals::withVersion(posNeg(), {{"features", "tokens"}}, 1, c.version).toBytes();
    EXPECT_EQ(bytes.size(), c.size) << "version " << c.version;
    EXPECT_EQ(crc32c(bytes), c.crc) << "version " << c.version
                                    << ": update docs/model-format.md and the version if the format changed";
  }
  EXPECT_EQ(Model(posNeg(), {{"features", "tokens"}}, 1).toBytes(),
            ModelInternals::withVersion(posNeg(), {{"features", "tokens"}}, 1, format::kVersion).toBytes());
}

// Files of version 1 exist: they read, verify and score as the same counts written in the current
// version, bit for bit, and give the same counts back.
TEST(ModelTest, VersionOneFilesScoreAsTheCurrentVersion) {
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    const Bayes bayes = randomBayes(seed, seed == 4 ? 40 : 2 + seed, 300, 200);
    const Bytes old = ModelInternals::withVersion(bayes, {{"k", "v"}}, seed, 1).toBytes();
    const Bytes current = Model(bayes, {{"k", "v"}}, seed).toBytes();
    ASSERT_EQ(format::load32(old.data() + format::kVersionAt), 1u);
    ASSERT_EQ(format::load32(current.data() + format::kVersionAt), format::kVersion);
    EXPECT_NO_THROW(Model::verify(old));
    const Model fromOld = Model::fromBytes(old);
    const Model viewed = Model::view(old);
    const Model model = Model::view(current);
    expectSameCounts(bayes, viewed.toBayes());
    EXPECT_EQ(fromOld.toBytes(), old);
    std::mt19937 random(seed);
    for (int round = 0; round < 20; ++round) {
      const TokenList tokens = randomTokens(random, 320, 40, true);
      for (const Method method : {Method::NaiveBayes, Method::Robinson, Method::Multinomial}) {
        expectSameBits(model.score(tokens, method), fromOld.score(tokens, method),
                       "seed " + std::to_string(seed));
        expectSameBits(model.score(tokens, method), viewed.score(tokens, method),
                       "seed " + std::to_string(seed));
      }
    }
  }
}

// Records past 4 GiB take entries of eight bytes. Their look-ups and scores, on the records of a
// small model laid 4 GiB into a section (mapped, and touched only where they lie), with its
// table's entries widened and moved by as much, are the small model's.
TEST(ModelTest, EightByteEntriesLeadWhereFourByteOnesDo) {
  const Bayes bayes = randomBayes(11, 3, 200, 120);
  const Bytes bytes = Model(bayes, {}, kSeed).toBytes();
  const ModelLayout small = readLayout(bytes, true);
  ASSERT_EQ(format::groupEntrySize(small.tokens.size()), 4u);
  constexpr std::size_t kFar = std::size_t{1} << 32;
  const std::size_t size = kFar + small.tokens.size();
  void* mapped =
      mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) GTEST_SKIP() << "no 4 GiB of address space to map";
  auto* records = static_cast<std::byte*>(mapped);
  std::memcpy(records + kFar, small.tokens.data(), small.tokens.size());
  const std::size_t capacity = small.slots.size() / 5;
  Bytes table(capacity * 9);
  std::memcpy(table.data(), small.slots.data(), capacity);  // the tags
  for (std::size_t slot = 0; slot < capacity; ++slot) {
    if (table[slot] != std::byte{0})
      format::store64(table.data() + capacity + 8 * slot,
                      kFar + format::load32(small.slots.data() + capacity + 4 * slot));
  }
  ModelLayout wide = small;
  wide.tokens = std::span<const std::byte>(records, size);
  wide.slots = table;
  ASSERT_EQ(format::groupEntrySize(wide.tokens.size()), 8u);

  const TokenTable narrowTable(small);
  const TokenTable wideTable(wide);
  ASSERT_EQ(wideTable.entryWidth(), 8u);
  const ModelScorer narrowScorer(small);
  const ModelScorer wideScorer(wide);
  std::mt19937 random(11);
  for (int round = 0; round < 20; ++round) {
    const TokenList tokens = randomTokens(random, 220, 30, true);
    for (const std::string& token : tokens) {
      TokenRecord a;
      TokenRecord b;
      const bool held = narrowTable.lookUp(token, false, narrowTable.hash(token), a);
      ASSERT_EQ(wideTable.lookUp(token, false, wideTable.hash(token), b), held) << token;
      if (held) {
        EXPECT_EQ(a.postingsAt + kFar, b.postingsAt) << token;
      }
    }
    for (const Method method : {Method::NaiveBayes, Method::Robinson, Method::Multinomial}) {
      std::vector<float> expected;
      std::vector<float> actual;
      narrowScorer.score(tokens, method, expected);
      wideScorer.score(tokens, method, actual);
      ASSERT_EQ(expected.size(), actual.size());
      for (std::size_t l = 0; l < expected.size(); ++l) EXPECT_EQ(bits(expected[l]), bits(actual[l]));
    }
  }
  munmap(mapped, size);
}

// A record's head (its string's size, its count in allFrequencies, its number of postings) is read
// without a branch on the widths when they take one or two bytes: every width, and a record at the
// very end of its section, read alike in both versions.
TEST(ModelTest, RecordHeadsOfEveryWidthReadAlike) {
  Bayes bayes;
  const std::vector<std::int64_t> counts = {1, 127, 128, 16383, 16384, std::int64_t{1} << 21};
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const std::string token = named("c", static_cast<std::uint32_t>(i));
    bayes.train({token}, "a");
    bayes.allFrequencies()->add(token, counts[i] - 1);
    bayes.trainFrequencies()->at("a").add(token, counts[counts.size() - 1 - i]);
  }
  for (std::uint32_t l = 0; l < 130; ++l) bayes.train({"held by many", std::string(130, 'x')}, named("l", l));
  bayes.train({std::string(15, 'y'), std::string(16, 'y'), std::string(17, 'y')}, "b");
  bayes.allFrequencies()->add("~ only in allFrequencies", 3);  // last in byte order, no postings
  const Model current(bayes, {}, kSeed);
  const Model old = ModelInternals::withVersion(bayes, {}, kSeed, 1);
  EXPECT_NO_THROW(Model::verify(current.toBytes()));
  expectSameCounts(bayes, current.toBayes());
  TokenList tokens = {
      "held by many",       std::string(130, 'x'), "~ only in allFrequencies", std::string(16, 'y'),
      std::string(15, 'y'), std::string(17, 'y'),  std::string(16, 'z'),       "c"};
  for (std::size_t i = 0; i < counts.size(); ++i) tokens.push_back(named("c", static_cast<std::uint32_t>(i)));
  for (const Method method : {Method::NaiveBayes, Method::Robinson}) {
    expectSameBits(guessed(bayes, tokens, method), current.score(tokens, method), "current");
    expectSameBits(guessed(bayes, tokens, method), old.score(tokens, method), "version 1");
  }
  expectSameBits(old.score(tokens), current.score(tokens), "multinomial");
  for (const std::string& token : tokens) {
    for (const Method method : {Method::NaiveBayes, Method::Robinson, Method::Multinomial})
      expectSameBits(old.score({token}, method), current.score({token}, method), token);
  }
}

// ---- Bad bytes ----------------------------------------------------------------------------------------

// The message of the ModelError that reading `bytes` throws; "" when none is thrown.
template <class Read>
std::string errorOf(Read&& read, const Bytes& bytes) {
  try {
    read(std::span<const std::byte>(bytes));
  } catch (const ModelError& e) {
    return e.what();
  }
  return "";
}

const auto fromBytes = [](std::span<const std::byte> b) { Model::fromBytes(b); };
const auto view = [](std::span<const std::byte> b) { Model::view(b); };

// Each version's bytes.
class ModelBytesTest : public ::testing::TestWithParam<std::uint32_t> {
 protected:
  const Bytes bytes =
      ModelInternals::withVersion(randomBayes(9, 3, 12, 10), {{"features", "tokens"}}, kSeed, GetParam())
          .toBytes();

  // `bytes` with a header field changed and the header's checksum made right again.
  Bytes withHeaderField(std::size_t at, std::uint64_t value, std::size_t width) const {
    Bytes changed = bytes;
    std::memcpy(changed.data() + at, &value, width);
    format::store32(changed.data() + format::kHeaderCrcAt, 0);
    format::store32(changed.data() + format::kHeaderCrcAt,
                    crc32c(std::span(changed).first(format::kHeaderSize)));
    return changed;
  }
  std::size_t sectionEntry(format::Section section) const {
    return format::kFixedHeaderSize + (static_cast<std::size_t>(section) - 1) * format::kSectionEntrySize;
  }
};

TEST_P(ModelBytesTest, TruncatedAtEveryLength) {
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_NE(errorOf(fromBytes, cut).find("truncated"), std::string::npos) << length << " bytes";
    EXPECT_NE(errorOf(view, cut).find("truncated"), std::string::npos) << length << " bytes";
  }
}

TEST_P(ModelBytesTest, WrongMagicUnknownVersionAndSectionsOutOfBounds) {
  Bytes notAModel = bytes;
  notAModel[1] = std::byte{'X'};
  const Bytes text = {std::byte{'{'}, std::byte{'}'}};
  const Bytes version = withHeaderField(format::kVersionAt, 3, 4);
  const Bytes tokensPastTheEnd = withHeaderField(sectionEntry(format::Section::Tokens) + 16, bytes.size(), 8);
  const Bytes namesPastTheEnd = withHeaderField(sectionEntry(format::Section::LabelNames) + 8, 1u << 31, 8);
  const Bytes trailing = [&] {
    Bytes longer = bytes;
    longer.resize(longer.size() + 8);
    return longer;
  }();
  const std::vector<std::pair<const Bytes*, std::string>> cases = {
      {&notAModel, "not a Corvanel model"},
      {&text, "not a Corvanel model"},
      {&version, "unknown model format version 3"},
      {&tokensPastTheEnd, "section out of bounds: the token records section"},
      {&namesPastTheEnd, "section out of bounds: the label names section"},
      {&trailing, "not a whole model"},
  };
  for (const auto& [input, message] : cases) {
    EXPECT_NE(errorOf(fromBytes, *input).find(message), std::string::npos) << errorOf(fromBytes, *input);
    EXPECT_NE(errorOf(view, *input).find(message), std::string::npos) << errorOf(view, *input);
  }
}

TEST_P(ModelBytesTest, EveryFlippedByteIsFound) {
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    Bytes flipped = bytes;
    flipped[at] ^= std::byte{0x20};
    const std::string error = errorOf(fromBytes, flipped);
    if (at < format::kVersionAt) {
      EXPECT_NE(error.find("not a Corvanel model"), std::string::npos) << at;
    } else if (at < format::kVersionAt + 4) {
      EXPECT_NE(error.find("unknown model format version"), std::string::npos) << at;
    } else {
      EXPECT_NE(error.find("checksum mismatch"), std::string::npos) << "byte " << at << ": " << error;
    }
  }
}

// view reads the token records only when scoring: a record made corrupt there is a ModelError
// of the call that reads it, never a crash, and fromBytes finds it at once.
TEST_P(ModelBytesTest, ViewFindsCorruptRecordsWhenItReadsThem) {
  const auto entry = [&](format::Section s) {
    return static_cast<std::size_t>(format::load64(bytes.data() + sectionEntry(s) + 8));
  };
  // Every slot in use leads past the records: in version 1 its offset's bits all set, in version
  // 2 its entry (four bytes, after a tag a slot).
  Bytes slotsPastTheRecords = bytes;
  const std::size_t table = entry(format::Section::Slots);
  if (GetParam() == 1) {
    for (std::size_t at = table; at < bytes.size(); at += 8) {
      const std::uint64_t slot = format::load64(bytes.data() + at);
      if (slot != 0) format::store64(slotsPastTheRecords.data() + at, slot | format::kSlotOffsetMask);
    }
  } else {
    const std::size_t capacity = (bytes.size() - table) / 5;
    for (std::size_t s = 0; s < capacity; ++s) {
      if (bytes[table + s] != std::byte{0})
        format::store32(slotsPastTheRecords.data() + table + capacity + 4 * s, 0xfffffff0u);
    }
  }
  Bytes recordPastItsSection = bytes;
  std::fill_n(recordPastItsSection.begin() + static_cast<std::ptrdiff_t>(entry(format::Section::Tokens)), 10,
              std::byte{0xff});

  for (const Bytes* corrupt : {&slotsPastTheRecords, &recordPastItsSection}) {
    EXPECT_NE(errorOf(fromBytes, *corrupt).find("checksum mismatch"), std::string::npos);
    const Model model = Model::view(*corrupt);
    std::size_t thrown = 0;
    for (std::uint32_t w = 0; w < 12; ++w) {
      try {
        model.score({named("w", w)});
      } catch (const ModelError& e) {
        EXPECT_NE(std::string(e.what()).find("corrupt model: in the token records section"),
                  std::string::npos)
            << e.what();
        ++thrown;
      }
    }
    EXPECT_GT(thrown, 0u);
  }
  EXPECT_NO_THROW(Model::view(slotsPastTheRecords).toBayes());  // it reads the records, not the table
  EXPECT_THROW(Model::view(recordPastItsSection).toBayes(), ModelError);
}

// A token table that misleads, under checksums made right again: fromBytes finds it before any
// look-up can.
TEST_P(ModelBytesTest, FromBytesFindsATableThatMisleads) {
  const auto resealed = [](Bytes b) {
    format::store32(b.data() + format::kContentCrcAt, crc32c(std::span(b).subspan(format::kHeaderSize)));
    format::store32(b.data() + format::kHeaderCrcAt, 0);
    format::store32(b.data() + format::kHeaderCrcAt, crc32c(std::span(b).first(format::kHeaderSize)));
    return b;
  };
  const auto table =
      static_cast<std::size_t>(format::load64(bytes.data() + sectionEntry(format::Section::Slots) + 8));
  const bool grouped = GetParam() >= 2;
  const std::size_t capacity = (bytes.size() - table) / (grouped ? 5 : 8);
  std::size_t used = 0;
  std::size_t empty = 0;
  for (std::size_t s = capacity; s-- > 0;) {
    const bool full =
        grouped ? bytes[table + s] != std::byte{0} : format::load64(bytes.data() + table + 8 * s) != 0;
    (full ? used : empty) = s;
  }
  Bytes lost = bytes;  // a slot in use emptied
  if (grouped) {
    lost[table + used] = std::byte{0};
    format::store32(lost.data() + table + capacity + 4 * used, 0);
  } else {
    format::store64(lost.data() + table + 8 * used, 0);
  }
  Bytes stray = bytes;  // an empty slot that leads somewhere
  if (grouped) {
    format::store32(stray.data() + table + capacity + 4 * empty, 1);
  } else {
    format::store64(stray.data() + table + 8 * empty, format::load64(bytes.data() + table + 8 * used));
  }
  Bytes shortProbe = bytes;  // a longest probe of 0 finds nothing
  format::store32(shortProbe.data() + format::kLongestProbeAt, 0);
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {resealed(lost), "does not lead to every token"},
      {resealed(stray), grouped ? "holds an entry in an empty slot" : "holds slots that lead to no token"},
      {resealed(shortProbe), "does not lead to every token"},
  };
  for (const auto& [input, message] : cases) {
    EXPECT_NE(errorOf(fromBytes, input).find(message), std::string::npos) << errorOf(fromBytes, input);
    EXPECT_NO_THROW(Model::view(input));  // view reads no table
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, ModelBytesTest, ::testing::Values(1u, 2u),
                         [](const auto& info) { return "version" + std::to_string(info.param); });

// Postings of two bytes are read in runs of sixteen: a gap that leads past the last label, first
// in a run, inside it, last in it or in the rest after the runs, is a ModelError of every method.
TEST(ModelTest, ViewFindsAPostingPastTheLastLabelAnywhereInARun) {
  for (const auto& [labels, posting] : std::vector<std::pair<std::uint32_t, std::size_t>>{
           {32, 0}, {32, 7}, {32, 8}, {32, 15}, {32, 16}, {32, 31}, {40, 39}}) {
    Bayes bayes;
    for (std::uint32_t l = 0; l < labels; ++l) bayes.train({"t"}, named("l", 100 + l));  // postings (0, 1)
    const Bytes bytes = Model(bayes, {}, kSeed).toBytes();
    const auto records = static_cast<std::size_t>(format::load64(
        bytes.data() + format::kFixedHeaderSize +
        (static_cast<std::size_t>(format::Section::Tokens) - 1) * format::kSectionEntrySize + 8));
    // The record: size 1, "t", its count in allFrequencies, its number of postings, the postings.
    const std::size_t postings = records + 4;
    ASSERT_EQ(bytes[postings - 1], static_cast<std::byte>(labels));
    expectSameBits(guessed(bayes, {"t", "t", "u"}, Method::Robinson),
                   Model::view(bytes).score({"t", "t", "u"}, Method::Robinson),
                   std::to_string(labels) + " labels");
    Bytes corrupt = bytes;
    corrupt[postings + 2 * posting] = std::byte{0x7f};
    const Model model = Model::view(corrupt);
    for (const Method method : {Method::NaiveBayes, Method::Robinson, Method::Multinomial}) {
      try {
        model.score({"t"}, method);
        ADD_FAILURE() << "posting " << posting << " of " << labels << ": no error";
      } catch (const ModelError& e) {
        EXPECT_NE(std::string(e.what()).find("a posting names a label past the last"), std::string::npos)
            << "posting " << posting << " of " << labels << ": " << e.what();
      }
    }
  }
}

// ---- Threads ----------------------------------------------------------------------------------------

TEST(ModelTest, SixteenThreadsScoreOneModel) {
  const Model model(randomBayes(4, 8, 200, 300));
  std::mt19937 random(8);
  std::vector<TokenList> documents(64);
  for (TokenList& d : documents) d = randomTokens(random, 220, 40, true);
  std::vector<std::vector<Prediction>> expected;
  for (const TokenList& d : documents) expected.push_back(model.predict(d, 3, Method::Robinson));

  std::vector<std::vector<std::vector<Prediction>>> seen(16);
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
      threads.emplace_back([&, t] {
        const Model copy = model;  // copies share the store
        for (const TokenList& d : documents) {
          copy.score(d, Method::NaiveBayes);
          model.explain(d, model.labels().front(), Method::Multinomial);
          seen[t].push_back(copy.predict(d, 3, Method::Robinson));
        }
      });
    }
  }
  auto same = [](const std::vector<Prediction>& a, const std::vector<Prediction>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
             return x.label == y.label && bits(x.score) == bits(y.score);
           });
  };
  for (const auto& results : seen)
    EXPECT_TRUE(std::equal(results.begin(), results.end(), expected.begin(), same));

  for (const unsigned threads : {1u, 2u, 16u, 0u}) {
    const auto many = model.predictMany(documents, 3, Method::Robinson, threads);
    EXPECT_TRUE(std::equal(many.begin(), many.end(), expected.begin(), same)) << threads << " threads";
  }
}

bool samePredictions(const std::vector<std::vector<Prediction>>& a,
                     const std::vector<std::vector<Prediction>>& b) {
  const auto same = [](const Prediction& x, const Prediction& y) {
    return x.label == y.label && bits(x.score) == bits(y.score);
  };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](const auto& x, const auto& y) {
    return std::equal(x.begin(), x.end(), y.begin(), y.end(), same);
  });
}

// Host threads that call predictMany at once share the library's workers: every call gets what
// predict gives on each document, whatever the others ask.
TEST(ModelTest, ManyThreadsCallPredictManyAtOnce) {
  const Model model(randomBayes(5, 12, 300, 400));
  std::mt19937 random(5);
  std::vector<TokenList> documents(700);
  for (TokenList& d : documents) d = randomTokens(random, 330, 30, true);
  struct Ask {
    std::size_t k;
    Method method;
    unsigned threads;
  };
  const std::vector<Ask> asks{{1, Method::Multinomial, 8},
                              {3, Method::Robinson, 2},
                              {2, Method::NaiveBayes, 0},
                              {1, Method::Multinomial, 1},
                              {20, Method::Multinomial, 4}};
  std::vector<std::vector<std::vector<Prediction>>> expected;
  for (const Ask& ask : asks) {
    expected.emplace_back();
    for (const TokenList& d : documents) expected.back().push_back(model.predict(d, ask.k, ask.method));
  }
  std::vector<int> wrong(12);
  {
    std::vector<std::jthread> hosts;
    for (std::size_t h = 0; h < wrong.size(); ++h) {
      hosts.emplace_back([&, h] {
        for (std::size_t call = 0; call < 10; ++call) {
          const std::size_t a = (h + call) % asks.size();
          const auto many = model.predictMany(documents, asks[a].k, asks[a].method, asks[a].threads);
          wrong[h] += !samePredictions(many, expected[a]);
        }
      });
    }
  }
  EXPECT_EQ(wrong, std::vector<int>(wrong.size(), 0));
}

// A corrupt record of a view makes predictMany throw the ModelError that predict throws, from
// whichever thread met it, and leaves nothing behind for the next call.
TEST(ModelTest, PredictManyThrowsWhatACorruptViewThrows) {
  Bayes bayes;
  for (std::uint32_t l = 0; l < 32; ++l) bayes.train({"t"}, named("l", 100 + l));
  bayes.train({"u"}, "l100");
  Bytes bytes = Model(bayes, {}, kSeed).toBytes();
  const auto records = static_cast<std::size_t>(format::load64(
      bytes.data() + format::kFixedHeaderSize +
      (static_cast<std::size_t>(format::Section::Tokens) - 1) * format::kSectionEntrySize + 8));
  const Model intact = Model::view(bytes);
  const std::vector<TokenList> good(3000, TokenList{"u", "t"});
  const auto expected = intact.predictMany(good, 2, Method::Robinson, 1);
  // "t", the commonest token, has the first record: size 1, "t", its count, its postings.
  ASSERT_EQ(bytes[records + 1], std::byte{'t'});
  bytes[records + 4 + 2 * 20] = std::byte{0x7f};  // a posting past the last label
  const Model corrupt = Model::view(bytes);

  std::vector<TokenList> documents(3000, TokenList{"u"});
  for (std::size_t d = 100; d < documents.size(); d += 400) documents[d] = {"u", "t"};
  for (const unsigned threads : {1u, 8u}) {
    for (const Method method : {Method::Multinomial, Method::Robinson}) {
      try {
        corrupt.predictMany(documents, 1, method, threads);
        ADD_FAILURE() << threads << " threads: no error";
      } catch (const ModelError& e) {
        EXPECT_NE(std::string(e.what()).find("a posting names a label past the last"), std::string::npos)
            << threads << " threads: " << e.what();
      }
    }
  }
  bytes[records + 4 + 2 * 20] = bytes[records + 4 + 2 * 19];  // mended; the view reads it again
  EXPECT_TRUE(samePredictions(corrupt.predictMany(good, 2, Method::Robinson, 8), expected));
}

// ---- Hostile words ------------------------------------------------------------------------------------

double meanProbes(const Model& model, const std::vector<std::string>& words) {
  double sum = 0;
  for (const std::string& word : words) sum += static_cast<double>(ModelInternals::probeLength(model, word));
  return sum / static_cast<double>(words.size());
}

Model modelOf(const std::vector<std::string>& words, std::uint32_t version) {
  Bayes bayes;
  bayes.train(TokenList(words.begin(), words.end()), "words");
  std::random_device source;  // a key no one chose, as Model(bayes) draws one
  return ModelInternals::withVersion(bayes, {}, std::uint64_t{source()} << 32 | source(), version);
}

// Words that collide under the counted sets' key of this process, or under a key fixed in the
// code, are spread by the model's own key; the model read back keeps its key; and words made to
// collide under that key, which its bytes show, read no more slots than the longest probe.
TEST(ModelTest, CraftedWordsCostWhatRandomWordsCostInTheTokenTable) {
  // Crafting takes a thousand random words for each one kept: each list is made once.
  const std::vector<std::string> randomWords = testing::randomWords(4000, 1);
  std::vector<std::vector<std::string>> craftedLists;
  for (const HashKey& key : {processHashKey(), kFixedHashKey, testing::otherProcessKey()})
    craftedLists.push_back(testing::craftedWords(key, 4000, 2));
  for (const std::uint32_t version : {1u, 2u}) {
    SCOPED_TRACE("version " + std::to_string(version));
    const Model random = modelOf(randomWords, version);
    const double randomCost = meanProbes(random, randomWords);
    for (const std::vector<std::string>& crafted : craftedLists) {
      const Model model = modelOf(crafted, version);
      EXPECT_LT(meanProbes(model, crafted), 2 * randomCost + 1) << "random words: " << randomCost;
      const Bytes bytes = model.toBytes();
      EXPECT_EQ(meanProbes(Model::view(bytes), crafted), meanProbes(model, crafted));
      EXPECT_LE(ModelInternals::longestProbe(model), 3 * ModelInternals::longestProbe(random) + 4);
    }

    // Against the model's own key, with the hash its version takes: for slots probed one by one,
    // bits 10 to 19 clear; for groups of sixteen, the low ten bits, which pick one group of a table
    // of up to 16,384 slots.
    const std::uint64_t bits = version == 1 ? testing::kCraftedBits : 0x3ff;
    const std::vector<std::string> againstTheModel = testing::craftedWords(
        [&](const std::string& word) { return ModelInternals::tableHash(random, word); }, 2000, 3, bits);
    for (const std::string& word : againstTheModel)
      ASSERT_LE(ModelInternals::probeLength(random, word), ModelInternals::longestProbe(random));
    EXPECT_NE(ModelInternals::hashKey(random).seed, processHashKey().seed);
  }
}

TEST(ModelTest, TheCommonestTokensTakeTheFirstSlotOfTheirProbe) {
  // Trained last and far more often than the others, so that only the writer's order can put
  // them first in the table.
  const std::vector<std::string> rare = testing::randomWords(6000, 4);
  const std::vector<std::string> common = {"the", "a", "of", "and", "to", "in", "is", "it"};
  Bayes bayes;
  bayes.train(TokenList(rare.begin(), rare.end()), "words");
  for (int i = 0; i < 50; ++i) bayes.train(TokenList(common.begin(), common.end()), "words");
  for (const std::uint64_t seed : {1u, 2u, 3u, 4u}) {
    for (const std::uint32_t version : {1u, 2u}) {
      const Model model = ModelInternals::withVersion(bayes, {}, seed, version);
      for (const std::string& word : common)
        EXPECT_EQ(ModelInternals::probeLength(model, word), 1u) << word << ", version " << version;
      if (version == 1) {
        EXPECT_GT(meanProbes(model, rare), 1.0);  // in version 2 a group of sixteen takes nearly all
      }
    }
  }
}

}  // namespace
}  // namespace corvanel
