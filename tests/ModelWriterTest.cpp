// Building a model's bytes from a classifier: the token table in byte order whatever the
// strings, and every string a label holds, whether or not allFrequencies holds it too.
#include <corvanel/Bayes.h>
#include <corvanel/Model.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace corvanel {
namespace {

constexpr std::uint64_t kSeed = 7;

// Reading the bytes back checks the token table's strictly rising byte order; the counts must
// come back as they went in.
void expectReadBack(const Bayes& bayes, std::size_t vocabulary) {
  const std::vector<std::byte> bytes = Model(bayes, {}, kSeed).toBytes();
  const Model read = Model::fromBytes(bytes);
  EXPECT_EQ(read.vocabularySize(), vocabulary);
  const Bayes back = read.toBayes();
  EXPECT_EQ(*back.trainFrequencies(), *bayes.trainFrequencies());
  EXPECT_EQ(*back.allFrequencies(), bayes.allFrequencies() ? *bayes.allFrequencies() : CountedSet());
  EXPECT_EQ(Model(back, {}, kSeed).toBytes(), bytes);
}

TEST(ModelWriterTest, StringsThatShareTheirLeadingBytesAreWrittenInByteOrder) {
  // Pairs that agree on their first eight bytes, or differ only past their ends by a zero byte,
  // and bytes above 0x7f, which sort after every ASCII byte.
  const TokenList strings = {"abcdefgh",
                             "abcdefghi",
                             std::string("abcdefgh\0", 9),
                             "abcdefgh\xff",
                             "ab",
                             std::string("ab\0", 3),
                             std::string("ab\0\0\0\0\0\0\0", 9),
                             "ab\xff",
                             "\xff\xfe",
                             "\x7f",
                             "b",
                             "abcdefgg\xff\xff"};
  Bayes bayes;
  for (std::size_t i = 0; i < strings.size(); ++i)
    bayes.train({strings[i], strings[(i + 5) % strings.size()]}, i % 2 ? "pos" : "neg");
  expectReadBack(bayes, strings.size());
}

TEST(ModelWriterTest, StringsOfALabelThatAllFrequenciesLacksAreWritten) {
  Bayes bayes;
  bayes.train({"good", "fun", "good"}, "pos");
  bayes.train({"bad", "fun"}, "neg");
  // Counted sets set from outside need not agree with allFrequencies.
  (*bayes.trainFrequencies()).at("pos").add("only-here", 3);
  (*bayes.trainFrequencies()).at("neg").add("only-here", 2);
  (*bayes.trainFrequencies()).at("neg").add("also-only-here");
  expectReadBack(bayes, 5);

  bayes.setAllFrequencies(nullptr);
  expectReadBack(bayes, 5);
}

}  // namespace
}  // namespace corvanel
