#include <corvanel/CountedSet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "CraftedWords.h"

namespace corvanel {
namespace {

std::map<std::string, std::int64_t> contents(const CountedSet& set) {
  std::map<std::string, std::int64_t> out;
  for (auto&& [string, count] : set) EXPECT_TRUE(out.emplace(string, count).second) << string;
  return out;
}

TEST(CountedSetTest, CountsOccurrencesOfATokenList) {
  const CountedSet set({"good", "good", "fun", "", "Good", ""});
  EXPECT_EQ(set.count("good"), 2);
  EXPECT_EQ(set.count("Good"), 1);  // case-sensitive
  EXPECT_EQ(set.count(""), 2);      // the empty string is a string like any other
  EXPECT_EQ(set.count("bad"), 0);
  EXPECT_EQ(set.size(), 4u);
  EXPECT_EQ(set.total(), 6);
  EXPECT_EQ(contents(set),
            (std::map<std::string, std::int64_t>{{"good", 2}, {"Good", 1}, {"fun", 1}, {"", 2}}));
}

TEST(CountedSetTest, EmptySet) {
  const CountedSet set;
  EXPECT_TRUE(set.empty());
  EXPECT_EQ(set.total(), 0);
  EXPECT_EQ(set.count("x"), 0);
  EXPECT_EQ(set.begin(), set.end());
  EXPECT_TRUE(CountedSet(TokenList{}).empty());
}

TEST(CountedSetTest, UnionMergeAddsOnePerDistinctString) {
  CountedSet a({"x", "y"});
  a.unionMerge(CountedSet({"y", "y", "y", "z"}));
  EXPECT_EQ(contents(a), (std::map<std::string, std::int64_t>{{"x", 1}, {"y", 2}, {"z", 1}}));
  EXPECT_EQ(a.total(), 4);
  a.unionMerge(a);  // merging a set into itself adds 1 to each of its strings
  EXPECT_EQ(contents(a), (std::map<std::string, std::int64_t>{{"x", 2}, {"y", 3}, {"z", 2}}));
  EXPECT_EQ(a.total(), 7);
}

TEST(CountedSetTest, TotalFollowsEveryChange) {
  CountedSet set;
  set.add("a");
  set.add("b", 5);
  set.add("a", 2);
  set.add("c", 0);  // counts are positive: no change
  set.add("c", -3);
  EXPECT_EQ(set.total(), 8);
  EXPECT_EQ(set.count("a"), 3);
  EXPECT_FALSE(set.contains("c"));
  EXPECT_EQ(set.size(), 2u);
}

TEST(CountedSetTest, KeysOutliveTheCallersStrings) {
  CountedSet set;
  for (int i = 0; i < 1000; ++i) {
    std::string key = "a rather long key that does not fit in place " + std::to_string(i);
    set.add(key);
  }  // every temporary is gone; the set must hold its own copies
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(set.count("a rather long key that does not fit in place " + std::to_string(i)), 1) << i;
  }
  EXPECT_EQ(set.total(), 1000);
}

TEST(CountedSetTest, CopiesAreIndependentAndMovesLeaveEmpty) {
  CountedSet original({"a", "b", "b"});
  CountedSet copy = original;
  copy.add("a");
  EXPECT_EQ(original.count("a"), 1);
  EXPECT_EQ(copy.count("a"), 2);
  EXPECT_EQ(copy.total(), 4);

  CountedSet assigned;
  assigned = copy;
  EXPECT_EQ(assigned, copy);
  EXPECT_NE(assigned, original);

  CountedSet moved = std::move(copy);
  EXPECT_EQ(moved.count("b"), 2);
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from set is empty
  EXPECT_EQ(copy.total(), 0);
  copy.add("z");  // and usable again
  EXPECT_EQ(copy.count("z"), 1);
  moved = std::move(copy);
  EXPECT_EQ(contents(moved), (std::map<std::string, std::int64_t>{{"z", 1}}));
}

TEST(CountedSetTest, CountsSaturateAndTotalsWrapWithoutOverflow) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  CountedSet set;
  set.add("a", max);
  set.add("a", 10);  // a count stops at the largest value
  EXPECT_EQ(set.count("a"), max);
  EXPECT_EQ(set.total(), max);
  set.add("b", 2);  // the 64-bit total wraps modulo 2^64
  EXPECT_EQ(set.total(), std::numeric_limits<std::int64_t>::min() + 1);
}

// ---- Strings crafted against the hash ----------------------------------------------------------

// How many of `words` start within the first 1024 slots of a table of 4096 slots hashed with `key`.
std::size_t startingInFirstQuarter(const HashKey& key, const std::vector<std::string>& words) {
  return static_cast<std::size_t>(std::count_if(
      words.begin(), words.end(), [&](const std::string& w) { return (hashString(w, key) & 4095) < 1024; }));
}

TEST(CountedSetTest, StringsCraftedAgainstTheHashCostWhatRandomStringsCost) {
  constexpr std::size_t kWords = 2000;
  const std::vector<std::string> random = testing::randomWords(kWords, 1);
  const testing::ProbeCost baseline = testing::probeCost(CountedSet(random), random);
  // Crafted against the unkeyed hash and against another process's key: an attacker knows the
  // first from the code, and may have learnt the second.
  for (const HashKey& key : {kFixedHashKey, testing::otherProcessKey()}) {
    const std::vector<std::string> crafted = testing::craftedWords(key, kWords, 2);
    ASSERT_EQ(startingInFirstQuarter(key, crafted), kWords);  // hostile, under the key they were made for
    const CountedSet set(crafted);
    ASSERT_EQ(set.size(), kWords);
    const testing::ProbeCost cost = testing::probeCost(set, crafted);
    EXPECT_LT(cost.mean, 2 * baseline.mean + 1) << "random words: " << baseline.mean;
    EXPECT_LT(cost.longest, 100u);
    // Looking crafted strings up in a set that does not hold them stops as soon as for random ones.
    EXPECT_LT(testing::probeCost(CountedSet(random), crafted).mean,
              2 * testing::probeCost(set, random).mean + 1);
  }
}

TEST(CountedSetTest, HashIsKeyedPerProcess) {
  // The table's hash is not the unkeyed one: a list made against that does not carry over.
  std::size_t same = 0;
  for (const std::string& word : testing::randomWords(64, 3))
    same += CountedSetInternals::hashOf(word) == hashString(word, kFixedHashKey);
  EXPECT_EQ(same, 0u);
}

}  // namespace
}  // namespace corvanel
