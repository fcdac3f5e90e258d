// What describe() reads of a token for the feature templates: the affixes stand for the lowered
// bytes at either end, so that words sharing an ending share its features and no others do.
#include <gtest/gtest.h>

#include <string_view>

#include "text/tagger/Features.h"

namespace {

using corvanel::tagger::describe;

struct Affix {
  std::string_view a, b;
  std::size_t n;  // bytes asked for
  bool same;
};

TEST(TaggerFeaturesTest, AffixesAreEqualExactlyWhenTheirLoweredBytesAre) {
  const Affix prefixes[] = {{"Unhappy", "unlikely", 2, true},
                            {"Unhappy", "unlikely", 3, false},
                            {"the", "THE", 3, true},
                            {"a", "a", 3, true},
                            {"a", "ab", 2, false},
                            {"ab", "abc", 2, true},
                            {"\xc3\xa9t\xc3\xa9", "\xc3\xa9tat", 2, true}};
  for (const auto& [a, b, n, same] : prefixes)
    EXPECT_EQ(describe(a).prefix[n - 1] == describe(b).prefix[n - 1], same) << a << " " << b << " " << n;
  const Affix suffixes[] = {{"Walking", "talking", 3, true},
                            {"Walking", "talking", 4, true},
                            {"walking", "walked", 2, false},
                            {"ING", "going", 3, true},
                            {"an", "can", 2, true},
                            {"an", "can", 3, false},
                            {"x", "ax", 1, true},
                            {"x", "ax", 2, false}};
  for (const auto& [a, b, n, same] : suffixes)
    EXPECT_EQ(describe(a).suffix[n - 1] == describe(b).suffix[n - 1], same) << a << " " << b << " " << n;
}

// A token shorter than an affix takes its whole length as the prefix, but each suffix keeps the
// length it was asked for: "an" ends in "an" as a 2-, 3- and 4-byte suffix, three features.
TEST(TaggerFeaturesTest, AShortTokenHasItsWholeLengthAsPrefixAndDistinctSuffixes) {
  const auto an = describe("an");
  EXPECT_EQ(an.prefix[1], an.prefix[2]);
  EXPECT_NE(an.prefix[0], an.prefix[1]);
  EXPECT_NE(an.suffix[1], an.suffix[2]);
  EXPECT_NE(an.suffix[2], an.suffix[3]);
}

}  // namespace
