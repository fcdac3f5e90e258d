/*
 * Checks the text operations against tables of exact inputs and outputs, each row run through one
 * call and printed on failure so that it can be found. Strip, stop words, punctuation, n-grams and
 * the Dice score are compared whole, while tagging goes through a small adapter that turns its
 * words into comparable pairs. Much of the input is ill-formed UTF-8 or a view cut inside a
 * character, to fix what happens byte by byte. The last test runs all the operations over one set
 * of lines on a single thread, then on eight at once, and requires equal results.
 */
#include <corvanel/TextProcessing.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvanel {
namespace {

using TP = TextProcessing;

struct TextCase {
  std::string input;
  std::string expected;
};

// ---- strip --------------------------------------------------------------------------------------

TEST(TextProcessingTest, StripTrimsTheWhitespaceClassAtBothEnds) {
  const std::vector<TextCase> cases = {
      {"  \t hello  world \n", "hello  world"},
      {"\n\n\n", ""},
      {"", ""},
      {"plain", "plain"},
      {"\v\f\r x \r\f\v", "x"},
      {"\u00a0no-break\u00a0", "no-break"},  // Zs
      {"\u2028line\u2029", "line"},          // Zl, Zp
      {"\u0085next\u0085", "next"},          // NEL, a control that counts
      {"\u3000\u1680\u2009ideographic\u202f\u205f", "ideographic"},
      {"a \t\u00a0 b", "a \t\u00a0 b"},          // inner characters stay
      {"\u200bzero\u200b", "\u200bzero\u200b"},  // zero width space is Cf, not Z
      {"\x1f"
       "unit\x1c",
       "\x1f"
       "unit\x1c"},  // information separators are not whitespace
      {"\u00e9 ", "\u00e9"},
      {" e\u0301", "e\u0301"},  // a trailing combining mark stays
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(TP::strip(input), expected) << input;
}

TEST(TextProcessingTest, StripOfAbsentTextIsAbsent) { EXPECT_EQ(TP::strip(std::nullopt), std::nullopt); }

// Each byte outside well-formed UTF-8 is one character that is not whitespace, so it stops the
// trim wherever it stands.
TEST(TextProcessingTest, StripKeepsBytesOfIllFormedUtf8) {
  // The trim from the end has to agree with a reading from the start. In "a\xe2\x80\xa8\x80\x80"
  // the last byte belongs to no character, so it stops the trim at once and the U+2028 before it
  // stays. The row of five \x80 is longer than the longest UTF-8 character, so stepping back over
  // continuation bytes finds no lead byte there.
  const std::vector<TextCase> cases = {
      {"\xff ", "\xff"},
      {" \xc2", "\xc2"},             // lead byte with nothing after it
      {"\x85 ", "\x85"},             // the second byte of NEL alone
      {" \xc2\x85", ""},             // NEL itself
      {" \xc0\xa0 ", "\xc0\xa0"},    // overlong U+0020
      {" \xe2\x80", "\xe2\x80"},     // U+2028 cut short
      {"\xe2\x80\xa8\x80", "\x80"},  // U+2028, then a stray continuation
      {"a\xe2\x80\xa8\x80\x80", "a\xe2\x80\xa8\x80\x80"},
      {" \xed\xa0\x80 ", "\xed\xa0\x80"},          // a surrogate
      {" \xf4\x90\x80\x80 ", "\xf4\x90\x80\x80"},  // above U+10FFFF
      {"\x80\x80\x80\x80\x80 ", "\x80\x80\x80\x80\x80"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(TP::strip(input), expected) << input;
}

TEST(TextProcessingTest, StripReadsNothingPastTheEndOfItsView) {
  const std::string buffer = " x\xc2\x85";  // ends in NEL; the view stops inside it
  // The view is " x\xc2". A read of the fourth byte would complete NEL and trim the result to "x".
  EXPECT_EQ(TP::strip(std::string_view(buffer).substr(0, 3)), "x\xc2");
  const std::string wide = "\xe3\x80\x80";  // U+3000
  EXPECT_EQ(TP::strip(std::string_view(wide).substr(0, 2)), "\xe3\x80");
}

// ---- removeStopwords ----------------------------------------------------------------------------

TEST(TextProcessingTest, RemoveStopwordsDropsExactPiecesOnly) {
  // The text is cut at each U+0020, empty pieces included, the stop words are dropped, the rest is
  // joined with single spaces, and the result is stripped. So "a  b  c" gives the pieces "a", "",
  // "b", "", "c"; without "a" they join to " b  c", and the strip leaves "b  c".
  const std::vector<TextCase> cases = {
      {"the cat sat on the mat", "cat sat mat"},
      {"The cat", "The cat"},
      {"cat, the dog", "cat, dog"},
      {"x  y", "x  y"},
      {"the a of", ""},
      {"don't stop", "stop"},
      {"don\u2019t stop", "don\u2019t stop"},  // typographic apostrophe
      {"", ""},
      {" the cat ", "cat"},
      {"the\tcat", "the\tcat"},          // a tab does not cut
      {"the\u00a0cat", "the\u00a0cat"},  // nor does a no-break space
      {"cat the\n", "cat the"},          // "the\n" is no stop word; the strip eats "\n"
      {"\tcat the", "cat"},
      {"a  b  c", "b  c"},
      {"yourselves ourselves x", "x"},
      {"\xff the \xff", "\xff \xff"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(TP::removeStopwords(input), expected) << input;
}

// ---- removePunctuations -------------------------------------------------------------------------

TEST(TextProcessingTest, RemovePunctuationsKeepsLettersAndMarks) {
  // Spaces are the only separators and outlive the pieces between them: in "it's 2020 now" the
  // number is emptied but both its spaces stay, giving "its  now". At an end such a space is
  // stripped, as in "2020 cats". A newline is deleted like any other non-letter, which is why
  // "one\ntwo" runs together.
  const std::vector<TextCase> cases = {
      {"Hello, world!", "Hello world"},
      {"it's 2020 now", "its  now"},
      {"!!!", ""},
      {"", ""},
      {"caf\u00e9 na\u00efve", "caf\u00e9 na\u00efve"},
      {"cafe\u0301 nai\u0308ve", "cafe\u0301 nai\u0308ve"},  // Mn
      {"one\ntwo", "onetwo"},
      {"end.\nThe", "endThe"},
      {"2020 cats", "cats"},
      {"well-known", "wellknown"},
      {"a\u00a0b", "ab"},                                  // no-break space: deleted, does not cut
      {"\u65e5\u672c\u8a9e\u3002", "\u65e5\u672c\u8a9e"},  // Lo kept, ideographic full stop not
      {"x\u02b0 \u01c5", "x\u02b0 \u01c5"},                // Lm, Lt
      {"\u0915\u0903 o\u20dd", "\u0915\u0903 o\u20dd"},    // Mc, Me
      {"\u0663\u00bd\u00b2 x", "x"},                       // Nd, No are not letters
      {"\U0001F600ok\U0001D400", "ok\U0001D400"},          // emoji out, mathematical letter in
      {"a , b", "a  b"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(TP::removePunctuations(input), expected) << input;
}

TEST(TextProcessingTest, RemovePunctuationsDeletesBytesOfIllFormedUtf8) {
  // The first literal is split because "b" is a hex digit and would otherwise be read as part of
  // the \xff escape. Bytes are dropped without taking their neighbours along: the "z" after
  // \xe0\x80\x80 survives.
  const std::vector<TextCase> cases = {
      {"a\xff"
       "b c",
       "ab c"},
      {"\xc3\xa9\xa9", "\xc3\xa9"},  // é, then a stray continuation
      {"\xc1\x81 x", "x"},           // overlong "A"
      {"\xe0\x80\x80z", "z"},
      {"\xf0\x9d\x90", ""},    // a 4-byte letter cut short
      {"\xed\xb0\x80y", "y"},  // a surrogate
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(TP::removePunctuations(input), expected) << input;
  const std::string buffer = "\xc3\xa9";  // the view holds only the lead byte of é
  EXPECT_EQ(TP::removePunctuations(std::string_view(buffer).substr(0, 1)), "");
}

// ---- n-grams -------------------------------------------------------------------------------------

struct GramCase {
  std::string input;
  TokenList expected;
};

TEST(TextProcessingTest, BigramsJoinNeighbouringPieces) {
  // Pieces are cut at U+0020 alone and empty ones count, so n pieces give n - 1 bigrams. "a  b" is
  // "a", "", "b" and gives "a-" and "-b"; a lone space is two empty pieces and gives "-". A hyphen
  // already in the text is not escaped, so "a-b c" yields a bigram that looks like a trigram.
  const std::vector<GramCase> cases = {
      {"", {}},
      {"good", {}},
      {"good movie", {"good-movie"}},
      {"a b c", {"a-b", "b-c"}},
      {"a  b", {"a-", "-b"}},
      {" a", {"-a"}},
      {"Hello, world", {"Hello,-world"}},
      {" ", {"-"}},
      {"a-b c", {"a-b-c"}},
      {"a\u00a0b\tc d", {"a\u00a0b\tc-d"}},
      {"one two  three four five six", {"one-two", "two-", "-three", "three-four", "four-five", "five-six"}},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(TP::bigrams(input), expected) << input;
}

TEST(TextProcessingTest, TrigramsJoinRunsOfThreePieces) {
  // Three pieces are the least that give a trigram, and empty ones count here too: two spaces make
  // three empty pieces, hence "--".
  const std::vector<GramCase> cases = {
      {"", {}},
      {"a b", {}},
      {"a b c", {"a-b-c"}},
      {"a b c d", {"a-b-c", "b-c-d"}},
      {"a  b", {"a--b"}},
      {"  ", {"--"}},
      {"the cat, sat", {"the-cat,-sat"}},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(TP::trigrams(input), expected) << input;
}

// ---- Tagged words --------------------------------------------------------------------------------

using Tagged = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Turns the tagger's words into pairs, which bring the equality that EXPECT_EQ and std::find need.
// The strings are moved out of the temporary result, which the range-for keeps alive for the whole
// loop.
Tagged tagged(std::string_view text) {
  Tagged out;
  for (TaggedWord& word : TP::posTagger(text)) out.emplace_back(std::move(word.word), std::move(word.tag));
  return out;
}

// The closed set of tags that the substring test accepts. A tag the tagger can give has to be
// listed here, or that test fails on the first word that carries it.
const std::vector<std::string> kTags = {"Noun",         "Verb",        "Adjective",       "Adverb",
                                        "Pronoun",      "Determiner",  "Particle",        "Preposition",
                                        "Number",       "Conjunction", "Interjection",    "OtherWord",
                                        "PersonalName", "PlaceName",   "OrganizationName"};

TEST(TextProcessingTest, PosTaggerLeavesOutPunctuationAndWhitespace) {
  EXPECT_TRUE(TP::posTagger("").empty());
  EXPECT_TRUE(TP::posTagger(" \t\n ,.!?;:").empty());
  const Tagged hello = tagged("Hello, world!");
  // ASSERT rather than EXPECT, since the lines below index the vector and must not run when it is
  // shorter.
  ASSERT_EQ(hello.size(), 2u);
  EXPECT_EQ(hello[0].first, "Hello");
  EXPECT_EQ(hello[1].first, "world");
  EXPECT_EQ(hello[1].second, "Noun");
  const Tagged clitic = tagged("I don't know.");
  ASSERT_EQ(clitic.size(), 4u);
  EXPECT_EQ(clitic[1], Tagged::value_type("do", "Verb"));
  EXPECT_EQ(clitic[2], Tagged::value_type("n't", "Particle"));
}

TEST(TextProcessingTest, PosTaggerJoinsAMultiWordNameWithItsInnerSpaces) {
  // std::find leaves the other words and their tags open; only the two names are fixed, the second
  // with its three inner spaces unchanged.
  const Tagged got = tagged("We flew from San Francisco to New   York on Monday.");
  EXPECT_NE(std::find(got.begin(), got.end(), Tagged::value_type("San Francisco", "PlaceName")), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), Tagged::value_type("New   York", "PlaceName")), got.end());
}

// Every word is the exact text at its place, in text order, with one of the fixed tags; odd bytes
// and long runs change nothing about that.
TEST(TextProcessingTest, PosTaggerWordsAreSubstringsInTextOrder) {
  const std::vector<std::string> texts = {
      "Ms. Rice met Tony Blair at 3:30 p.m. :)", "Mail bob@example.com or see https://example.com/a?b=c",
      "caf\u00e9 na\u00efve \xff\xc3( broken", std::string(3000, 'x') + " tail", "The cat, the hat! 2020"};
  for (const std::string& text : texts) {
    std::size_t from = 0;
    for (const auto& [word, tag] : tagged(text)) {
      // The search starts where the previous word ended, so words out of order or overlapping are
      // not found unless the text repeats them further on. In "The cat" the first word moves
      // `from` to 3 and "cat" is then found at 4.
      const std::size_t at = text.find(word, from);
      ASSERT_NE(at, std::string::npos) << word;
      // An empty word would be found at any position, so the search alone cannot catch it.
      ASSERT_FALSE(word.empty());
      ASSERT_TRUE(tag.has_value()) << word;
      EXPECT_NE(std::find(kTags.begin(), kTags.end(), *tag), kTags.end()) << *tag;
      from = at + word.size();
    }
  }
}

// A run of bytes that are not UTF-8 is one word tagged "OtherWord", however long, alone or among
// English words, on one line or many.
TEST(TextProcessingTest, PosTaggerKeepsEachRunOfInvalidBytesAsOneOtherWord) {
  const std::string megabytes(3'000'000, '\xff');
  EXPECT_EQ(tagged(megabytes), (Tagged{{megabytes, "OtherWord"}}));
  const Tagged glued = tagged("the cat\xff\xfe\xfdsat");
  ASSERT_EQ(glued.size(), 4u);
  EXPECT_EQ(glued[1].first, "cat");
  EXPECT_EQ(glued[2], Tagged::value_type("\xff\xfe\xfd", "OtherWord"));
  EXPECT_EQ(glued[3].first, "sat");
  const std::vector<std::string> sentence = {"The", "cat", "sat", "on", "the", "mat"};
  for (const char separator : {' ', '\n'}) {
    std::string text;
    std::vector<std::string> expected;
    for (std::size_t k = 0; text.size() < 1'000'000; ++k) {
      // Run lengths go through the powers of two from 1 to 8192 and start again every 14 rounds.
      // The byte is a lone continuation in every third round and otherwise \xfe, which UTF-8 never
      // uses.
      const std::string run(std::size_t{1} << (k % 14), k % 3 == 0 ? '\x80' : '\xfe');
      text += "The cat sat on the mat.";
      text.append(1, separator).append(run).append(1, separator);
      // The full stop is left out of the expected words because the tagger drops punctuation. Each
      // round therefore adds seven entries, six words and the run, and the check of `i % 7 == 6`
      // below relies on that.
      expected.insert(expected.end(), sentence.begin(), sentence.end());
      expected.push_back(run);
    }
    const Tagged got = tagged(text);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].first, expected[i]) << i;
      if (i % 7 == 6) {
        ASSERT_EQ(got[i].second, "OtherWord") << i;
      }
    }
  }
}

// ---- Dice score ----------------------------------------------------------------------------------

TEST(TextProcessingTest, DiceScoreCountsDistinctSharedPiecesOverAllPieces) {
  struct DiceCase {
    std::optional<std::string> first;
    std::optional<std::string> second;
    float expected;
  };
  // The score is twice the number of distinct shared pieces over the number of all pieces in both
  // texts. "a a" with itself shares one distinct piece out of four, so 2 / 4 = 0.5 and not 1. In
  // the long row nine pieces meet five, two of them empty, and share "the", "lazy" and "dog": 6 /
  // 14.
  const std::vector<DiceCase> cases = {
      {"", "", 1.0f},
      {"a b", "b c", 0.5f},
      {"a a", "a", 2.0f / 3.0f},
      {"a", "a a", 2.0f / 3.0f},
      {"a a", "a a", 0.5f},
      {"a", "A", 0.0f},
      {"a ", "a", 2.0f / 3.0f},
      {"", "a", 0.0f},
      {"good movie", "good movie", 1.0f},
      {"x y z", "z y x w", 6.0f / 7.0f},
      {"the quick brown fox jumps over the lazy dog", "the  lazy  dog", 6.0f / 14.0f},
      {std::nullopt, "a", 0.0f},
      {"a b", std::nullopt, 0.0f},
      {std::nullopt, "", 0.0f},  // the empty string is one piece, the absent text none
  };
  for (const auto& [first, second, expected] : cases) {
    // Takes the string by reference because the returned view points into it; a copy would be gone
    // before the score is computed.
    const auto view = [](const std::optional<std::string>& s) {
      return s ? std::optional<std::string_view>(*s) : std::nullopt;
    };
    EXPECT_EQ(TP::getDiceScore(view(first), view(second)), expected)
        << first.value_or("<absent>") << " | " << second.value_or("<absent>");
  }
  EXPECT_EQ(TP::getDiceScore("a a", "a"), 0.6666667f);
}

TEST(TextProcessingTest, DiceScoreOfTwoAbsentTextsIsNaN) {
  // Neither text has a piece, so the quotient is 0 / 0. NaN is unequal even to itself, which rules
  // out EXPECT_EQ.
  EXPECT_TRUE(std::isnan(TP::getDiceScore(std::nullopt, std::nullopt)));
}

// ---- Threads -------------------------------------------------------------------------------------

struct Results {
  std::vector<std::optional<std::string>> stripped;
  std::vector<std::string> withoutStopwords;
  std::vector<std::string> withoutPunctuation;
  std::vector<TokenList> bigrams;
  std::vector<TokenList> trigrams;
  std::vector<float> dice;
  std::vector<Tagged> tagged;
  // A NaN in `dice` would make two identical runs unequal. None arises, because runAll scores only
  // texts that are present, and such a text has at least one piece.
  bool operator==(const Results&) const = default;
};

Results runAll(const std::vector<std::string>& lines) {
  Results r;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    r.stripped.push_back(TP::strip(line));
    r.withoutStopwords.push_back(TP::removeStopwords(line));
    r.withoutPunctuation.push_back(TP::removePunctuations(line));
    r.bigrams.push_back(TP::bigrams(line));
    r.trigrams.push_back(TP::trigrams(line));
    // Each line is scored against the next, and the last wraps round to the first.
    r.dice.push_back(TP::getDiceScore(line, lines[(i + 1) % lines.size()]));
    r.tagged.push_back(tagged(line));
  }
  return r;
}

std::vector<std::string> threadInput() {
  std::vector<std::string> lines = {
      " the cat sat on the mat ",
      "Hello, world!",
      "caf\u00e9 na\u00efve \u00a0",
      "it's 2020 now",
      "\xff\xc2 broken \xe2\x80",
      "a  b  c",
      "",
      "don\u2019t stop",
  };
  std::ifstream in(CORVANEL_DATA_DIR "/rt-polarity/rt-polarity.pos");
  // The empty list tells the caller that the corpus is absent, even though the lines above need no
  // file.
  if (!in) return {};
  // The size is tested before a line is read, so the corpus adds at most 992 lines to the eight
  // above.
  for (std::string line; lines.size() < 1000 && std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(TextProcessingTest, OperationsRunOnEightThreadsAtOnce) {
  const std::vector<std::string> lines = threadInput();
  if (lines.empty()) GTEST_SKIP() << "no corpus under " CORVANEL_DATA_DIR;
  const Results expected = runAll(lines);
  constexpr int kThreads = 8;
  std::vector<Results> got(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value since the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      // Holds each thread until all eight have arrived, so that their work overlaps instead of
      // running in order of creation.
      start.arrive_and_wait();
      // No lock is needed: `got` has its full size beforehand and each thread writes only its own
      // element.
      for (int round = 0; round < 3; ++round) got[t] = runAll(lines);
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The comparison is made inside EXPECT_TRUE, so a failure prints the thread's number and not two
  // whole sets of results.
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(got[t] == expected) << "thread " << t;
}

}  // namespace
}  // namespace corvanel
