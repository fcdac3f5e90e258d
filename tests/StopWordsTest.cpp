/*
 * Checks the built-in stop word list, the table each StopWords object makes from it, and
 * TextProcessing::removeStopwords, which takes no table. The list from StopWords::words() is
 * checked first for its size, order and letters, and then serves as the reference for the other
 * two. Changes to one object's table must reach neither another object nor removeStopwords.
 */
#include <corvanel/StopWords.h>
#include <corvanel/TextProcessing.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace corvanel {
namespace {

// is_sorted lets equal neighbours pass, so the size of the set is what rules out duplicates.
TEST(StopWordsTest, ListHoldsTheWordsInAscendingOrder) {
  const std::vector<std::string>& words = StopWords::words();
  ASSERT_EQ(words.size(), 174u);
  EXPECT_TRUE(std::is_sorted(words.begin(), words.end()));
  EXPECT_EQ(std::set<std::string>(words.begin(), words.end()).size(), 174u);
  EXPECT_EQ(words.front(), "a");
  EXPECT_EQ(words.back(), "yourselves");
  for (const std::string& word : words) {
    EXPECT_TRUE(std::all_of(word.begin(), word.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || c == '\'';
    })) << word;
  }
}

TEST(StopWordsTest, NewTableMapsEveryWordToOne) {
  StopWords stopWords;
  const StopWordTable& table = *stopWords.stopwords();
  EXPECT_EQ(table.size(), 174u);
  for (const std::string& word : StopWords::words()) {
    ASSERT_TRUE(table.contains(word)) << word;
    EXPECT_EQ(table.at(word), std::int32_t{1});
  }
  // Lookups go by exact bytes: a capital, a curly apostrophe, a trailing space or newline, or a
  // missing last letter makes a different word.
  for (const char* outsider : {"The", "don\u2019t", "", "the ", "cat", "yourselve", "hers\n"})
    EXPECT_FALSE(table.contains(std::string_view(outsider))) << outsider;
  for (const char* member : {"aren't", "can't", "i", "i'm", "let's", "who's", "you've"})
    EXPECT_TRUE(table.contains(std::string_view(member))) << member;
}

TEST(StopWordsTest, PropertyIsSharedAndEachObjectHasItsOwnTable) {
  StopWords first;
  StopWords second;
  EXPECT_NE(first.stopwords(), second.stopwords());
  first.stopwords()->erase("the");
  EXPECT_TRUE(second.stopwords()->contains("the"));
  EXPECT_TRUE(StopWords().stopwords()->contains("the"));

  // The setter must keep the very pointer it is given, null included, rather than copy the table.
  auto replacement = std::make_shared<StopWordTable>(StopWordTable{{"cat", 1}});
  first.setStopwords(replacement);
  EXPECT_EQ(first.stopwords(), replacement);
  first.setStopwords(nullptr);
  EXPECT_EQ(first.stopwords(), nullptr);
}

// The changed table holds only "cat", so using it would leave "the" instead.
TEST(StopWordsTest, RemoveStopwordsAlwaysUsesTheBuiltInWords) {
  StopWords changed;
  changed.stopwords()->clear();
  changed.stopwords()->emplace("cat", 1);
  EXPECT_EQ(TextProcessing::removeStopwords("the cat"), "cat");
}

// removeStopwords answers from a set of its own; it must agree with the table on every word and
// on near misses of every word.
TEST(StopWordsTest, RemoveStopwordsAgreesWithTheTable) {
  // A copy, because the temporary StopWords is gone at the end of this statement.
  const StopWordTable table = *StopWords().stopwords();
  std::vector<std::string> probes;
  for (const std::string& word : StopWords::words()) {
    std::string capitalised = word;
    // Works only on a first letter from a to z. An apostrophe sorts before "a", the first word of
    // the list, so no word begins with one.
    capitalised[0] = static_cast<char>(capitalised[0] - 'a' + 'A');
    probes.insert(probes.end(),
                  {word, word + "s", word + "x", word.substr(1), word.substr(0, word.size() - 1), capitalised,
                   word + word, "x" + word, word + std::string(6, 'z')});
  }
  // A near miss can be a stop word itself or, cut from "a", empty, so the expected answer comes
  // from the table and not from how the probe was made.
  for (const std::string& probe : probes) {
    const bool stop = table.contains(probe);
    EXPECT_EQ(TextProcessing::removeStopwords(probe), stop ? "" : probe) << probe;
  }
}

}  // namespace
}  // namespace corvanel
