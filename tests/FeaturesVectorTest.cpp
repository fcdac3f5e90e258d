/*
 * Checks which strings FeaturesVector yields for a text and a list of feature kinds. Most tests go
 * through featuresOf, which makes a new object per call, so no state passes between cases; the
 * test of stored lists keeps one object over several calls. Expected lists are written out or
 * built in the test, and for "pos" and "tokens" also derived from the TextProcessing functions,
 * where a match proves agreement with those functions rather than a particular split.
 */
#include <corvanel/FeaturesVector.h>
#include <corvanel/TextProcessing.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>

namespace corvanel {
namespace {

using Kinds = std::vector<std::string>;

// Returns a copy of the list, so the result stays valid after the local vector is gone.
TokenList featuresOf(std::string_view text, const Kinds& kinds) {
  FeaturesVector vector;
  vector.appendFeatures(text, kinds);
  return *vector.features();
}

TEST(FeaturesVectorTest, NewObjectHasAnEmptyList) {
  FeaturesVector vector;
  ASSERT_NE(vector.features(), nullptr);
  EXPECT_TRUE(vector.features()->empty());
}

TEST(FeaturesVectorTest, KindsAppendInTheOrderOfTheirNames) {
  struct Case {
    std::string text;
    Kinds kinds;
    TokenList expected;
  };
  // An empty string marks a piece with no letters left: "cats 2020 dogs" loses its digits but
  // keeps both spaces, giving an empty middle token. Outer spaces yield no such pieces, and a text
  // with nothing left yields one empty token, not an empty list. Names of kinds are
  // case-sensitive, unknown ones add nothing, and a repeated kind is appended again.
  const std::vector<Case> cases = {
      {"good movie", {"bigrams", "tokens"}, {"good-movie", "good", "movie"}},
      {"good movie", {"tokens", "bigrams"}, {"good", "movie", "good-movie"}},
      {"a b c d", {"trigrams"}, {"a-b-c", "b-c-d"}},
      {"", {"tokens"}, {""}},
      {"the a of", {"tokens"}, {""}},
      {"!!! ?", {"tokens"}, {""}},
      {"The cat, the hat!", {"tokens"}, {"The", "cat", "hat"}},
      {"cats 2020 dogs", {"tokens"}, {"cats", "", "dogs"}},
      {"it's 2020 now", {"tokens"}, {"now"}},
      {"  x  ", {"tokens"}, {"x"}},
      {"cat  dog", {"tokens"}, {"cat", "", "dog"}},
      {"caf\u00e9, e\u0301t\u00e9 \xff", {"tokens"}, {"caf\u00e9", "e\u0301t\u00e9"}},
      {"a b c", {"bigrams", "bigrams"}, {"a-b", "b-c", "a-b", "b-c"}},
      {"a b c", {"Bigrams", "ngrams", "TOKENS", ""}, {}},
      {"a b c", {}, {}},
  };
  for (const auto& [text, kinds, expected] : cases) EXPECT_EQ(featuresOf(text, kinds), expected) << text;
}

// "pos" is word, "-", tag for each tagged word, in order; a joined name stays one feature.
TEST(FeaturesVectorTest, PosJoinsEachTaggedWordWithItsTag) {
  std::string lines;  // many pieces, over lines and within them
  for (int k = 0; k < 300; ++k) lines += "The cat sat. Tony Blair \xff\xfe met George Bush\nin New York ";
  const std::vector<std::string> texts = {"Hello, world!",
                                          "Tony Blair met George Bush in New York.",
                                          "I don't think it's 3:30 yet :)",
                                          "",
                                          "\xff\xfe odd bytes",
                                          lines};
  for (const std::string& text : texts) {
    TokenList expected;
    // The tag is dereferenced unchecked, so this relies on posTagger setting one on every word.
    for (const TaggedWord& word : TextProcessing::posTagger(text))
      expected.push_back(word.word + "-" + *word.tag);
    EXPECT_EQ(featuresOf(text, {"pos"}), expected) << text;
    // "Pos" is not a known kind, so only the two "pos" entries count and the list appears exactly
    // twice.
    TokenList twice = expected;
    twice.insert(twice.end(), expected.begin(), expected.end());
    EXPECT_EQ(featuresOf(text, {"pos", "Pos", "pos"}), twice) << text;
  }
  const TokenList hello = featuresOf("Hello, world!", {"pos", "tokens"});
  ASSERT_EQ(hello.size(), 4u);
  EXPECT_TRUE(hello[0].starts_with("Hello-"));
  EXPECT_EQ(hello[1], "world-Noun");
  EXPECT_EQ((TokenList{hello[2], hello[3]}), (TokenList{"Hello", "world"}));
  const TokenList name = featuresOf("We flew to New York.", {"pos"});
  EXPECT_NE(std::find(name.begin(), name.end(), "New York-PlaceName"), name.end());
}

TEST(FeaturesVectorTest, EveryCallStoresANewList) {
  FeaturesVector vector;
  vector.appendFeatures("good movie", {"tokens"});
  // Holding the old list keeps its address from being reused, so the pointer comparison below is
  // meaningful.
  const std::shared_ptr<TokenList> earlier = vector.features();
  vector.appendFeatures("bad film", {"tokens"});
  EXPECT_EQ(*earlier, (TokenList{"good", "movie"}));
  EXPECT_EQ(*vector.features(), (TokenList{"bad", "film"}));
  EXPECT_NE(vector.features(), earlier);

  // With no list stored, the next call must create one instead of reading through the null
  // pointer.
  vector.setFeatures(nullptr);
  vector.appendFeatures("x y", {"bigrams"});
  ASSERT_NE(vector.features(), nullptr);
  EXPECT_EQ(*vector.features(), (TokenList{"x-y"}));

  auto mine = std::make_shared<TokenList>(TokenList{"kept"});
  vector.setFeatures(mine);
  // Compares pointers: the caller's own list is stored, not a copy.
  EXPECT_EQ(vector.features(), mine);
}

// Splits at each single space, so n spaces give n + 1 pieces, some perhaps empty: "cat  dog" gives
// "cat", "", "dog", and an empty text gives one empty piece.
TokenList spaceSplit(std::string_view text) {
  TokenList pieces;
  std::size_t start = 0;
  for (std::size_t space; (space = text.find(' ', start)) != std::string_view::npos; start = space + 1)
    pieces.emplace_back(text.substr(start, space - start));
  pieces.emplace_back(text.substr(start));
  return pieces;
}

// The "tokens" kind is computed in one pass; it must equal the three steps it stands for.
void expectTokensMatchTheSteps(std::string_view text) {
  // Stop words go first, while the apostrophe in "it's" is still there to match.
  const TokenList steps =
      spaceSplit(TextProcessing::removePunctuations(TextProcessing::removeStopwords(text)));
  EXPECT_EQ(featuresOf(text, {"tokens"}), steps) << text;
}

TEST(FeaturesVectorTest, TokensEqualStopWordsThenNonLettersThenSplit) {
  // Fragments are joined without separators, so they also form new words and sequences: "\xc2"
  // before "\x85" makes a whole U+0085, while either alone is malformed UTF-8.
  const std::vector<std::string> fragments = {
      " ",       " ",      "  ",     "the",  "The",      "a",          "it's", "don\u2019t", "\t",
      "\n",      "\u00a0", "\u2028", "2020", ",",        "-",          "x",    "cat",        "\u00e9",
      "e\u0301", "\xff",   "\xc2",   "\x85", "\xe2\x80", "yourselves", "of",   "!!",         "\u0085",
  };
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> pick(0, fragments.size() - 1);
  std::uniform_int_distribution<int> length(0, 12);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += fragments[pick(random)];
    expectTokensMatchTheSteps(text);
  }
}

TEST(FeaturesVectorTest, TokensEqualTheStepsOnTheReviewSnippets) {
  std::ifstream in(CORVANEL_DATA_DIR "/rt-polarity/rt-polarity.neg");
  if (!in) GTEST_SKIP() << "no corpus under " CORVANEL_DATA_DIR;
  for (std::string line; std::getline(in, line);) expectTokensMatchTheSteps(line);
}

// Long words are scanned eight bytes at a time; every byte value must be classed alike at every
// position of such a word.
TEST(FeaturesVectorTest, TokensClassEveryByteAtEveryPositionOfALongWord) {
  // An int counter is needed, since an unsigned char would wrap at 255 and never end the loop.
  for (int b = 0; b < 256; ++b) {
    // Positions 0 to 16 cover two eight-byte blocks and the start of a third, all inside the
    // 20-letter first word.
    for (std::size_t at = 0; at < 17; ++at) {
      std::string text = "ABCDEFGHIJKLMNOPQRSZ abcdefghijklmnopqrstuvwxyz";
      text[at] = static_cast<char>(b);
      expectTokensMatchTheSteps(text);
      // Cutting at the changed byte puts it first, in a word of 20 down to 4 bytes.
      expectTokensMatchTheSteps(text.substr(at));
    }
  }
  // The four symbols are the ASCII neighbours of A, Z, a and z, which catches a letter range that
  // is off by one.
  EXPECT_EQ(featuresOf("AZaz@[`{ zyxwvutsrqponm", {"tokens"}), (TokenList{"AZaz", "zyxwvutsrqponm"}));
}

// A large text's lists span many megabytes and are reserved in one go (and advised for huge
// pages); appended one after the other, every entry must still land in order.
TEST(FeaturesVectorTest, LargeTextsGiveWholeListsInOrder) {
  constexpr std::size_t kRepeats = 200000;
  std::string text;
  for (std::size_t i = 0; i < kRepeats; ++i) text += "cat the dog, ";
  // Drops the final space, so the text ends in "dog,".
  text.pop_back();
  TokenList expected;
  for (std::size_t i = 0; i < kRepeats; ++i) expected.insert(expected.end(), {"cat", "dog"});
  // Bigrams keep the stop word and the comma that tokens lose. The last repeat has no following
  // "cat", so 600000 words give 599999 bigrams after the 400000 tokens.
  for (std::size_t i = 0; i < kRepeats; ++i) {
    expected.insert(expected.end(), {"cat-the", "the-dog,"});
    if (i + 1 < kRepeats) expected.emplace_back("dog,-cat");
  }
  EXPECT_TRUE(featuresOf(text, {"tokens", "bigrams"}) == expected);
}

}  // namespace
}  // namespace corvanel
