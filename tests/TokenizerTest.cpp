#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/tagger/Tokenizer.h"

namespace {

using corvanel::tagger::textOf;
using corvanel::tagger::Token;
using corvanel::tagger::tokenize;

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  for (const Token& t : tokenize(text)) out.emplace_back(textOf(text, t));
  return out;
}

// Spans ascend, never overlap, are never empty and hold no whitespace byte.
void expectWellFormed(std::string_view text, const std::vector<Token>& tokens) {
  std::size_t last = 0;
  for (const Token& t : tokens) {
    ASSERT_LE(last, t.begin);
    ASSERT_LT(t.begin, t.end);
    ASSERT_LE(t.end, text.size());
    for (std::size_t i = t.begin; i < t.end; ++i) ASSERT_NE(text[i], ' ') << "space inside a token";
    last = t.end;
  }
}

struct Case {
  const char* text;
  std::vector<std::string> tokens;
};

void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class TokenizerCases : public ::testing::TestWithParam<Case> {};

TEST_P(TokenizerCases, CutsLikeTheTreebank) {
  const Case& c = GetParam();
  EXPECT_EQ(words(c.text), c.tokens) << "text: " << c.text;
  expectWellFormed(c.text, tokenize(c.text));
}

const Case kPunctuationAndClitics[] = {
    {"", {}},
    {"   \t\n ", {}},
    {"Hello, world!", {"Hello", ",", "world", "!"}},
    {"\"This is it,\" she said.", {"\"", "This", "is", "it", ",", "\"", "she", "said", "."}},
    {"(CNN) -- Wait...what?!", {"(", "CNN", ")", "--", "Wait", "...", "what", "?!"}},
    {"I don't know; they've gone.", {"I", "do", "n't", "know", ";", "they", "'ve", "gone", "."}},
    {"It's we're I'm you'll he'd", {"It", "'s", "we", "'re", "I", "'m", "you", "'ll", "he", "'d"}},
    {"can't won't cannot gonna", {"ca", "n't", "wo", "n't", "can", "not", "gon", "na"}},
    {"dont im it’s Mama`s", {"do", "nt", "i", "m", "it", "’s", "Mama", "`s"}},
    {"I'ma Ya'll", {"I", "'m", "a", "Ya'll"}},
    // "its" for "it's" is cut where the next word shows it; the possessive stays whole.
    {"its not its own alot", {"it", "s", "not", "its", "own", "a", "lot"}},
    {"Bush's friends' Shi'ite O'Brien", {"Bush", "'s", "friends", "'", "Shi'ite", "O'Brien"}},
    {"the 1950's and '90s", {"the", "1950's", "and", "'90s"}},
    {"al-Qaeda self-help e-mail non-stop", {"al", "-", "Qaeda", "self", "-", "help", "e-mail", "non-stop"}},
    {"'quoted' ''twice''", {"'", "quoted", "'", "''", "twice", "''"}},
    {"‘’so’’", {"‘’", "so", "’’"}},
    {"Really...? Yes!! No?. Go.?", {"Really", "...", "?", "Yes", "!!", "No", "?.", "Go", ".?"}},
    {"a -> b <== c ==---- d", {"a", "->", "b", "<==", "c", "==----", "d"}},
    {"sad ): now", {"sad", ")", ":", "now"}},
};
INSTANTIATE_TEST_SUITE_P(PunctuationAndClitics, TokenizerCases, ::testing::ValuesIn(kPunctuationAndClitics));

const Case kNumbers[] = {
    {"It costs $1,500.50 or 2.5%.", {"It", "costs", "$", "1,500.50", "or", "2.5", "%", "."}},
    {"at 11:30am on 16/11/2004", {"at", "11:30", "am", "on", "16/11/2004"}},
    {"call 713-654-0365 or 571-9571", {"call", "713-654-0365", "or", "571-9571"}},
    {"from 1969-1970", {"from", "1969", "-", "1970"}},
    {"the 3rd of 1980s, 5kg", {"the", "3rd", "of", "1980s", ",", "5", "kg"}},
    {"dial +852 2345", {"dial", "+852", "2345"}},
    {"a 15-year term", {"a", "15", "-", "year", "term"}},
    {"on 9/11, 3/03 and 11/2004", {"on", "9/11", ",", "3/03", "and", "11/2004"}},
    {"1/2 cup, 24/7, 2001/02", {"1", "/", "2", "cup", ",", "24", "/", "7", ",", "2001", "/", "02"}},
    {"713/853-6197 x 3-5213, 77415-0027", {"713/853-6197", "x", "3-5213", ",", "77415-0027"}},
    {"3,40 Euros", {"3,40", "Euros"}},
    {"83N and $3M at 2PM", {"83N", "and", "$", "3", "M", "at", "2", "PM"}},
    {"US$4.5", {"US$", "4.5"}},
};
INSTANTIATE_TEST_SUITE_P(Numbers, TokenizerCases, ::testing::ValuesIn(kNumbers));

const Case kWholeItems[] = {
    {"See http://www.example.org/a_b.html?x=1&y=2.", {"See", "http://www.example.org/a_b.html?x=1&y=2", "."}},
    {"(www.caem.org)", {"(", "www.caem.org", ")"}},
    {"Mail <Sean.Cooper@ElPaso.com>, now", {"Mail", "<", "Sean.Cooper@ElPaso.com", ">", ",", "now"}},
    {"to jo-ann_smith@mail.example.com.", {"to", "jo-ann_smith@mail.example.com", "."}},
    {"Thanks :) see you ;-) :D", {"Thanks", ":)", "see", "you", ";-)", ":D"}},
    {"^_^ <3", {"^_^", "<3"}},
    // The first listed emoticon that fits, none before a letter or digit.
    {">:-( >:( :'-( :'( -_- -- =D =Dx", {">:-(", ">:(", ":'-(", ":'(", "-_-", "--", "=D", "=", "Dx"}},
    {"o_O oh T_T Tom (: (x", {"o_O", "oh", "T_T", "Tom", "(:", "(", "x"}},
    {"the file SPLOID.com and P&L", {"the", "file", "SPLOID.com", "and", "P&L"}},
    {"<<ld2d-#69366-1.DOC>> (.doc)", {"<<", "ld2d-#69366-1.DOC", ">>", "(", ".doc", ")"}},
    {"join #audiobooks, @Ryan", {"join", "#audiobooks", ",", "@Ryan"}},
    {"b/c w/o it, use w/", {"b/c", "w/o", "it", ",", "use", "w/"}},
};
INSTANTIATE_TEST_SUITE_P(WholeItems, TokenizerCases, ::testing::ValuesIn(kWholeItems));

const Case kAbbreviations[] = {
    {"Dr. Smith of the U.S. Army, etc. and more",
     {"Dr.", "Smith", "of", "the", "U.S.", "Army", ",", "etc.", "and", "more"}},
    {"Jennifer M. Anderson at 5 p.m. today", {"Jennifer", "M.", "Anderson", "at", "5", "p.m.", "today"}},
    // At the very end of the text the dot is the full stop.
    {"and so on, etc.", {"and", "so", "on", ",", "etc", "."}},
    {"born in the U.S.A.", {"born", "in", "the", "U.S.A", "."}},
    {"It was over. Then", {"It", "was", "over", ".", "Then"}},
    {"No. 5 vs. no. 6", {"No.", "5", "vs.", "no", ".", "6"}},
    {"St.Louis P.O.Box on Nov.28", {"St.", "Louis", "P.O.", "Box", "on", "Nov.", "28"}},
};
INSTANTIATE_TEST_SUITE_P(Abbreviations, TokenizerCases, ::testing::ValuesIn(kAbbreviations));

const Case kUnicode[] = {
    {"café naïve", {"café", "naïve"}},
    {"“Quoted” — dash…", {"“", "Quoted", "”", "—", "dash", "…"}},
    {"a\u00a0b", {"a", "b"}},  // a no-break space separates
    {"ok 👍🏽 👨‍👩‍👧 end",
     {"ok", "👍🏽", "👨‍👩‍👧", "end"}},  // modifiers and joined emoji stay whole
};
INSTANTIATE_TEST_SUITE_P(Unicode, TokenizerCases, ::testing::ValuesIn(kUnicode));

// A run of bytes that are not UTF-8 is one symbol, with the marks among and after its bytes; the
// valid text on either side is cut as it would be beside any other symbol.
const Case kInvalidBytes[] = {
    {"ab\xff\xfe cd\xc3 \xe2\x80 x\xed\xa0\x80y",
     {"ab", "\xff\xfe", "cd", "\xc3", "\xe2\x80", "x", "\xed\xa0\x80", "y"}},
    {"\xff\xcc\x81\xfe\xcc\x81!", {"\xff\xcc\x81\xfe\xcc\x81", "!"}},  // with combining acutes
    {"x\xff\u200d\xfey", {"x", "\xff\u200d\xfe", "y"}},                // a joiner inside
    {"\xff\xfe\u00e9 caf\xe9s", {"\xff\xfe", "\u00e9", "caf", "\xe9", "s"}},
    {"a\xff.b 1\xff", {"a", "\xff", ".", "b", "1", "\xff"}},
    {"\xff\u2019s \xff:) \xff@me", {"\xff", "\u2019s", "\xff", ":)", "\xff", "@me"}},
    {"http://a.b/\xff\xfe", {"http://a.b/", "\xff\xfe"}},
};
INSTANTIATE_TEST_SUITE_P(InvalidBytes, TokenizerCases, ::testing::ValuesIn(kInvalidBytes));

TEST(TokenizerTest, LongRunOfInvalidBytesIsOneToken) {
  for (const std::string unit : {"\xff", "\x80", "\xc3", "\xff\xcc\x81"}) {
    std::string text;
    while (text.size() < 1'000'000) text += unit;
    const auto tokens = tokenize(text);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].begin, 0u);
    EXPECT_EQ(tokens[0].end, text.size());
  }
}

TEST(TokenizerTest, TruncatedSequenceAtTheEnd) {
  for (std::string_view tail : {"\xe2", "\xe2\x80", "\xf0\x9f\x91", "\xc3"}) {
    const std::string text = std::string("word ") + std::string(tail);
    const auto tokens = tokenize(text);
    expectWellFormed(text, tokens);
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens.back().end, text.size());
  }
}

TEST(TokenizerTest, LongRunsWithoutSpaces) {
  struct Run {
    std::string unit;
    std::size_t tokensPerUnit;
  };
  const Run runs[] = {{"a", 0},     {"a-", 2}, {".", 0},  {"a.", 0}, {"1-", 0},  {"1;", 2}, {"x@", 0},
                      {"\xff!", 2}, {"'s", 0}, {"1/", 0}, {"a'", 0}, {"St.", 0}, {"’", 0}};
  for (const Run& r : runs) {
    std::string text;
    while (text.size() < 1'000'000) text += r.unit;
    const auto tokens = tokenize(text);
    expectWellFormed(text, tokens);
    ASSERT_FALSE(tokens.empty()) << r.unit;
    if (r.tokensPerUnit != 0) {
      EXPECT_EQ(tokens.size(), text.size() / r.unit.size() * r.tokensPerUnit) << r.unit;
    }
  }
}

// Text built from pieces that trip the rules: every byte that is not a space ends up in exactly one
// token, whatever the mix.
TEST(TokenizerTest, TokensCoverEveryByteButSpaces) {
  const std::string_view pieces[] = {
      " ",   "a",  "Z",  "1",   "42",  ".",    "..",   "-", "'",    "’", "‘", "`", "@",   "/",       ":",
      ",",   "#",  "$",  "+",   "&",   "_",    "!",    "?", "(",    ")", "<", ">", "=",   "http://", "www.",
      "n't", "'s", "St", "U.S", "its", "dont", ".doc", "ÿ", "â", "é", "👍", "́",  "‍", " "};
  std::uint32_t state = 12345;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;  // a fixed linear congruential sequence: the same runs every time
    return state >> 8;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const std::uint32_t size = next() % 40;
    for (std::uint32_t i = 0; i < size; ++i) text += pieces[next() % std::size(pieces)];
    const auto tokens = tokenize(text);
    expectWellFormed(text, tokens);
    std::string gaps;
    std::size_t at = 0;
    for (const Token& t : tokens) {
      gaps += text.substr(at, t.begin - at);
      at = t.end;
    }
    gaps += text.substr(at);
    for (std::size_t i = 0; i < gaps.size(); ++i) {
      const bool nbsp = gaps.compare(i, 2, " ") == 0;
      ASSERT_TRUE(gaps[i] == ' ' || nbsp) << "byte " << int(gaps[i]) << " lost from: " << text;
      if (nbsp) ++i;
    }
  }
}

// The tokens handed over as the cutter goes are those of the whole text at once, and they come a few
// at a time even from one long chunk without spaces.
TEST(TokenizerTest, HandsOverTheSameTokensAFewAtATime) {
  std::string english;
  while (english.size() < 200'000) english += "Dr. Smith's e-mail (bob@example.com) said: its a 3:30pm etc. ";
  const std::string texts[] = {
      english, english + "etc.", std::string(300'000, '%'), std::string(300'000, '\xff'), "I'ma go", ""};
  for (const std::string& text : texts) {
    std::vector<Token> handed;
    std::size_t largest = 0;
    tokenize(text, [&](std::span<const Token> batch) {
      largest = std::max(largest, batch.size());
      handed.insert(handed.end(), batch.begin(), batch.end());
    });
    const auto whole = tokenize(text);
    ASSERT_EQ(handed.size(), whole.size()) << text.substr(0, 20);
    for (std::size_t i = 0; i < whole.size(); ++i) {
      ASSERT_EQ(handed[i].begin, whole[i].begin);
      ASSERT_EQ(handed[i].end, whole[i].end);
    }
    EXPECT_LE(largest, 100u) << text.substr(0, 20);
  }
}

TEST(TokenizerTest, OffsetsPointIntoTheText) {
  const std::string text = "  Hi,\tMr. O'Neil!  ";
  const auto tokens = tokenize(text);
  ASSERT_EQ(tokens.size(), 5u);
  EXPECT_EQ(tokens[0].begin, 2u);
  EXPECT_EQ(tokens[0].end, 4u);
  EXPECT_EQ(tokens[2].begin, 6u);
  EXPECT_EQ(tokens[2].end, 9u);
  EXPECT_EQ(tokens[4].end, 17u);
}

}  // namespace
