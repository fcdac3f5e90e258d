#include <corvanel/Tagger.h>
#include <corvanel/TextProcessing.h>
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "text/tagger/Tagger.h"

namespace {

using corvanel::tagger::tag;
using corvanel::tagger::TaggedSpan;
using corvanel::tagger::textOf;

const std::set<std::string_view> kTags = {"Noun",         "Verb",        "Adjective",       "Adverb",
                                          "Pronoun",      "Determiner",  "Particle",        "Preposition",
                                          "Number",       "Conjunction", "Interjection",    "OtherWord",
                                          "PersonalName", "PlaceName",   "OrganizationName"};

struct Word {
  std::string text;
  std::string tag;
  bool operator==(const Word&) const = default;
};

void PrintTo(const Word& w, std::ostream* os) { *os << '"' << w.text << "\"/" << w.tag; }

std::vector<Word> words(std::string_view text) {
  std::vector<Word> out;
  for (const TaggedSpan& s : tag(text)) out.push_back({std::string(textOf(text, s)), std::string(s.tag)});
  return out;
}

// Spans ascend without overlapping, stay inside the text, are never empty, never start or end
// with a space, and carry one of the tagger's tags.
void expectWellFormed(std::string_view text, const std::vector<TaggedSpan>& spans) {
  std::size_t last = 0;
  for (const TaggedSpan& s : spans) {
    ASSERT_LE(last, s.begin);
    ASSERT_LT(s.begin, s.end);
    ASSERT_LE(s.end, text.size());
    ASSERT_NE(text[s.begin], ' ');
    ASSERT_NE(text[s.end - 1], ' ');
    ASSERT_TRUE(kTags.contains(s.tag)) << s.tag;
    last = s.end;
  }
}

TEST(TaggerTest, ModelIsCompiledIn) { EXPECT_TRUE(corvanel::tagger::modelLoaded()); }

TEST(TaggerTest, EmptyTextGivesNothing) {
  EXPECT_TRUE(tag("").empty());
  EXPECT_TRUE(tag("   \n\t ").empty());
}

TEST(TaggerTest, PunctuationIsNotReported) {
  const auto got = words("Hello, world!");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].text, "Hello");
  EXPECT_EQ(got[1].text, "world");
  EXPECT_EQ(words("Wait -- what?! (Really.)").size(), 3u);
  EXPECT_EQ(words("\"Yes,\" she said; \"no.\"").size(), 4u);
}

// UTF-8 of a scalar value.
std::string utf8Of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Whether a token is left out is decided by its characters' general categories alone: every
// punctuation character (P*) between two words is dropped, every symbol (S*) is a word of its own
// with a tag, whatever the model makes of it (the model alone tagged a lone "»" as a verb and
// dropped "<").
TEST(TaggerTest, PunctuationIsDroppedAndSymbolsKeptByCharacterClass) {
  struct Around {
    std::string before, after;
    std::vector<Word> left, right;
  };
  const std::vector<Around> contexts = {
      {"cat ", " dog", {{"cat", ""}}, {{"dog", ""}}},
      {"I saw the ", " here.", {{"I", ""}, {"saw", ""}, {"the", ""}}, {{"here", ""}}},
  };
  const auto texts = [](const std::vector<Word>& got) {
    std::vector<std::string> out;
    for (const Word& w : got) out.push_back(w.text);
    return out;
  };
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    if (!(mask & (U_GC_P_MASK | U_GC_S_MASK))) continue;
    const std::string mark = utf8Of(c);
    for (const Around& around : contexts) {
      std::vector<Word> expected = around.left;
      if (mask & U_GC_S_MASK) expected.push_back({mark, ""});
      expected.insert(expected.end(), around.right.begin(), around.right.end());
      const auto got = words(around.before + mark + around.after);
      ASSERT_EQ(texts(got), texts(expected)) << "U+" << std::hex << static_cast<unsigned>(c);
      for (const Word& w : got) ASSERT_TRUE(kTags.contains(w.tag)) << w.tag;
    }
  }
  // Runs of punctuation go as one; a token with any other character stays, "&" and "%" among
  // punctuation in Unicode's eyes.
  EXPECT_EQ(texts(words("Wait ... what?! \u00bfQu\u00e9? \u00bb -- 50 % & more \u2026")),
            (std::vector<std::string>{"Wait", "what", "Qu\u00e9", "50", "more"}));
  EXPECT_EQ(texts(words("Costs $ 5 + tax \u00a9 2020 <b> a|b")),
            (std::vector<std::string>{"Costs", "$", "5", "+", "tax", "\u00a9", "2020", "<", "b", ">", "a",
                                      "|", "b"}));
}

TEST(TaggerTest, CommonWordsGetTheirClasses) {
  EXPECT_EQ(words("I think that the cat will sleep quickly."), (std::vector<Word>{{"I", "Pronoun"},
                                                                                  {"think", "Verb"},
                                                                                  {"that", "Conjunction"},
                                                                                  {"the", "Determiner"},
                                                                                  {"cat", "Noun"},
                                                                                  {"will", "Verb"},
                                                                                  {"sleep", "Verb"},
                                                                                  {"quickly", "Adverb"}}));
  EXPECT_EQ(words("We bought 3 books and a red pen."), (std::vector<Word>{{"We", "Pronoun"},
                                                                          {"bought", "Verb"},
                                                                          {"3", "Number"},
                                                                          {"books", "Noun"},
                                                                          {"and", "Conjunction"},
                                                                          {"a", "Determiner"},
                                                                          {"red", "Adjective"},
                                                                          {"pen", "Noun"}}));
}

TEST(TaggerTest, CliticsAreTaggedApart) {
  const auto got = words("I don't know.");
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[1], (Word{"do", "Verb"}));
  EXPECT_EQ(got[2], (Word{"n't", "Particle"}));
}

TEST(TaggerTest, MultiWordNameIsOneSpanWithItsInnerSpace) {
  const std::string text = "We flew from San Francisco to New York on Monday.";
  const auto spans = tag(text);
  expectWellFormed(text, spans);
  const auto got = words(text);
  EXPECT_NE(std::find(got.begin(), got.end(), Word{"San Francisco", "PlaceName"}), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), Word{"New York", "PlaceName"}), got.end());
  // The inner space is kept exactly as written.
  const std::string wide = "We flew to New   York.";
  const auto joined = words(wide);
  EXPECT_NE(std::find(joined.begin(), joined.end(), Word{"New   York", "PlaceName"}), joined.end());
  // Two places written one after the other are two names.
  const auto two = words("The hotel is in San Francisco California near the bay.");
  EXPECT_NE(std::find(two.begin(), two.end(), Word{"San Francisco", "PlaceName"}), two.end());
  EXPECT_NE(std::find(two.begin(), two.end(), Word{"California", "PlaceName"}), two.end());
  // An acronym defined in brackets names what its words name.
  const auto acronym = words("Tenants sued the Housing Authority of New Orleans (HANO) on Monday.");
  EXPECT_NE(
      std::find(acronym.begin(), acronym.end(), Word{"Housing Authority of New Orleans", "OrganizationName"}),
      acronym.end());
  EXPECT_NE(std::find(acronym.begin(), acronym.end(), Word{"HANO", "OrganizationName"}), acronym.end());
  // A name written family name first, in quotes as mail programs show it, is one name.
  const auto inverted = words("From: \"Lenhart, Matthew\" <matthew.lenhart@example.com>");
  EXPECT_NE(std::find(inverted.begin(), inverted.end(), Word{"Lenhart, Matthew", "PersonalName"}),
            inverted.end());
}

TEST(TaggerTest, NamesOfEachType) {
  const auto person = words("President George W. Bush spoke yesterday.");
  EXPECT_NE(std::find(person.begin(), person.end(), Word{"George W. Bush", "PersonalName"}), person.end());
  const auto org = words("She works for Microsoft in Seattle.");
  EXPECT_NE(std::find(org.begin(), org.end(), Word{"Microsoft", "OrganizationName"}), org.end());
  EXPECT_NE(std::find(org.begin(), org.end(), Word{"Seattle", "PlaceName"}), org.end());
}

TEST(TaggerTest, BadInputDoesNotBreakIt) {
  const std::vector<std::string> texts = {"\xff\xfe\xfd",           "caf\xc3",
                                          "\xc3\x28 abc \xa0\xa1",  std::string("a\0b c", 5),
                                          "\xf0\x9f\x98\x80 smile", std::string(100000, 'x'),
                                          std::string(50000, '.'),  std::string(20000, ' ') + "end"};
  for (const auto& text : texts) expectWellFormed(text, tag(text));
}

// The list is made room for at the size that English text needs; a text with far fewer spans
// (punctuation, long tokens, bad bytes) must not keep that room.
TEST(TaggerTest, AResultKeepsNoRoomBeyondTwiceItsSpans) {
  const std::vector<std::string> texts = {std::string(200000, '%'), std::string(200000, '\xff'),
                                          std::string(200000, 'x'), "Hello there.",
                                          std::string(20000, ' ') + "end"};
  for (const auto& text : texts) {
    const auto spans = tag(text);
    EXPECT_LE(spans.capacity(), 2 * spans.size() + 64) << text.substr(0, 10);
    const auto tokens = corvanel::Tagger::tag(text);
    EXPECT_LE(tokens.capacity(), 2 * tokens.size() + 64) << text.substr(0, 10);
  }
}

// A run of bytes that are not UTF-8 is one word tagged "OtherWord", wherever it stands, and never
// part of a name: the model alone would tag most of them as nouns or numbers, drop some as
// punctuation and join some to a name beside them.
TEST(TaggerTest, RunOfInvalidBytesIsOneOtherWordOutsideAnyName) {
  const std::string sentences[] = {"Tony Blair met George Bush in New York.",
                                   "She works for Microsoft in Seattle, said Dr. Jane Smith.",
                                   "The Housing Authority of New Orleans (HANO) sued on Monday."};
  const std::string runs[] = {"\xff", "\xe9", "\xff\xfe\xfd", std::string(300, '\x80')};
  for (const std::string& run : runs)
    for (const std::string& sentence : sentences) {
      std::vector<std::size_t> cuts = {0, sentence.size()};  // the run goes before, after and between words
      for (std::size_t at = sentence.find(' '); at != std::string::npos; at = sentence.find(' ', at + 1))
        cuts.push_back(at);
      for (const std::size_t at : cuts) {
        const std::string text = sentence.substr(0, at) + " " + run + " " + sentence.substr(at);
        expectWellFormed(text, tag(text));
        std::size_t found = 0;
        for (const Word& w : words(text))
          if (w.text.find(run[0]) != std::string::npos) {
            EXPECT_EQ(w, (Word{run, "OtherWord"})) << text;
            ++found;
          }
        EXPECT_EQ(found, 1u) << text;
      }
    }
}

TEST(TaggerTest, LongTextIsTaggedPieceByPiece) {
  std::string text;
  for (int k = 0; k < 300; ++k) text += "The dog saw a cat. ";
  const auto spans = tag(text);
  expectWellFormed(text, spans);
  EXPECT_EQ(spans.size(), 300u * 5u);
  for (std::size_t k = 0; k < spans.size(); k += 5) EXPECT_EQ(spans[k].tag, "Determiner");
}

bool sameSpans(const std::vector<TaggedSpan>& a, const std::vector<TaggedSpan>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TaggedSpan& x, const TaggedSpan& y) {
    return x.begin == y.begin && x.end == y.end && x.tag == y.tag && x.confidence == y.confidence;
  });
}

// Each thread keeps its working buffers from call to call; a sink that tags other texts while it
// takes the spans of one, and calls between long and short pieces, get what fresh calls give.
TEST(TaggerTest, CallsInsideASinkAndAfterOtherCallsGiveWhatFreshCallsGive) {
  std::string outer = "Tony Blair met George Bush in New York on Monday.\n";
  for (int k = 0; k < 60; ++k)
    outer += "The dog saw Blair and a cat in Paris, ";  // no sentence end: 600 tokens
  outer += "\nShe works for Microsoft in Seattle.";
  const std::string inner = "We flew from San Francisco to New York. Blair did not.";
  const auto expectedOuter = tag(outer), expectedInner = tag(inner);
  ASSERT_GT(expectedOuter.size(), 512u);
  std::vector<TaggedSpan> got;
  int innerCalls = 0, innerMismatches = 0;
  corvanel::tagger::tag(outer, [&](std::span<const TaggedSpan> piece) {
    got.insert(got.end(), piece.begin(), piece.end());
    ++innerCalls;
    if (!sameSpans(tag(inner), expectedInner)) ++innerMismatches;
  });
  EXPECT_TRUE(sameSpans(got, expectedOuter));
  EXPECT_GE(innerCalls, 3);
  EXPECT_EQ(innerMismatches, 0);
  EXPECT_TRUE(sameSpans(tag(inner), expectedInner));
  EXPECT_TRUE(sameSpans(tag(outer), expectedOuter));
}

// Each thread keeps what it works in from call to call; nothing of a text tagged before, with
// the same words in other company (the sentence's case, the gazetteer's runs), may reach the
// next, so texts tagged by a thread that has tagged their words before give what a fresh thread
// gives.
TEST(TaggerTest, WordsTaggedBeforeByTheSameThreadGiveWhatAFreshThreadGives) {
  const std::vector<std::string> texts = {
      "TONY BLAIR MET GEORGE BUSH IN NEW YORK.",
      "Tony Blair met George Bush in New York.",
      "tony blair met george bush in new york.",
      "The Housing Authority of New Orleans (HANO) said no. HANO's chief left for York.",
      "New York New York York New Blair Tony.",
      "Caf\xc3\xa9 \xff owners in Z\xc3\xbcrich, supercalifragilisticexpialidocious words.",
  };
  std::vector<std::vector<TaggedSpan>> fresh(texts.size());
  for (std::size_t k = 0; k < texts.size(); ++k) std::thread([&, k] { fresh[k] = tag(texts[k]); }).join();
  std::vector<int> mismatches(3, 0);
  for (int round = 0; round < 3; ++round)
    for (std::size_t k = texts.size(); k-- > 0;)
      if (!sameSpans(tag(texts[k]), fresh[k])) ++mismatches[round];
  EXPECT_EQ(mismatches, std::vector<int>(3, 0));
}

// Tags a text as it is destroyed.
struct TagsWhenDestroyed {
  std::string text;
  std::vector<TaggedSpan>* out = nullptr;
  ~TagsWhenDestroyed() {
    if (out) *out = tag(text);
  }
};

// The buffers that a thread keeps are destroyed as it ends; an object of the thread destroyed
// after them can still tag.
TEST(TaggerTest, ADestructorThatTagsAsItsThreadEndsGetsWhatACallGives) {
  const std::string text = "Tony Blair met George Bush in New York.";
  const auto expected = tag(text);
  std::vector<TaggedSpan> got, before;
  std::thread([&] {
    thread_local TagsWhenDestroyed last;  // made before the tagger's buffers: destroyed after them
    last.text = text;
    last.out = &got;
    before = tag(text);
  }).join();
  EXPECT_TRUE(sameSpans(before, expected));
  EXPECT_TRUE(sameSpans(got, expected));
}

TEST(TaggerTest, ConcurrentCallsAgreeWithSequentialOnes) {
  const std::array<std::string, 6> texts = {"Hello, world!",
                                            "We flew from San Francisco to New York on Monday.",
                                            "I don't know what you mean.",
                                            "She works for Microsoft in Seattle.",
                                            "caf\xc3 \xff odd bytes",
                                            "The quick brown fox jumps over the lazy dog."};
  std::vector<std::vector<Word>> expected;
  for (const auto& t : texts) expected.push_back(words(t));
  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round)
        for (std::size_t k = 0; k < texts.size(); ++k)
          if (words(texts[(k + t) % texts.size()]) != expected[(k + t) % texts.size()]) ++mismatches[t];
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace

namespace {

using corvanel::TaggedToken;
using corvanel::Tagger;

const std::vector<std::string> kMultiByteTexts = {
    "Caf\u00e9 owners in Z\u00fcrich met Jos\u00e9 Mart\u00ednez \u2014 \u201creally\u201d \u00bd price, "
    "\u20ac5.",
    "\u00bfQu\u00e9? Stra\u00dfe \u4e2d\u6587 \xf0\x9f\x98\x80 na\u00efve r\u00e9sum\u00e9 \xff caf\xc3 Tony "
    "Blair",
    "The Housing Authority of New Orleans (HANO) said \u00abno\u00bb.\nHANO\u2019s chief, \u00c9mile, left.",
    "",
    " \u00a0\u2028 ",
};

// The public tokens are posTagger's words and tags, in order, each at its byte offsets, with a
// confidence in [0, 1]; multi-byte characters before and inside words count by their bytes.
TEST(TaggerTest, TokensCarryByteOffsetsTagsAndConfidence) {
  for (const std::string& text : kMultiByteTexts) {
    const std::vector<TaggedToken> tokens = Tagger::tag(text);
    const auto words = corvanel::TextProcessing::posTagger(text);
    ASSERT_EQ(tokens.size(), words.size()) << text;
    std::size_t last = 0;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
      const TaggedToken& t = tokens[k];
      ASSERT_LE(last, t.begin);
      ASSERT_LT(t.begin, t.end);
      ASSERT_LE(t.end, text.size());
      EXPECT_EQ(text.substr(t.begin, t.end - t.begin), words[k].word);
      EXPECT_EQ(t.tag, *words[k].tag);
      EXPECT_TRUE(t.confidence >= 0.0f && t.confidence <= 1.0f) << t.confidence;
      last = t.end;
    }
  }
  const std::string text = kMultiByteTexts[0];
  const auto tokens = Tagger::tag(text);
  const auto at = [&](std::string_view word) {
    for (const TaggedToken& t : tokens)
      if (text.substr(t.begin, t.end - t.begin) == word) return std::make_pair(t.begin, t.end);
    return std::make_pair(std::string::npos, std::string::npos);
  };
  EXPECT_EQ(at("owners"), std::make_pair(std::size_t{6}, std::size_t{12}));   // "Café " is 6 bytes
  EXPECT_EQ(at("\u20ac"), std::make_pair(text.size() - 5, text.size() - 2));  // "€5." ends it
  EXPECT_EQ(at("\u00bd").second - at("\u00bd").first, 2u);
}

// tagMany gives what tag gives, text by text, however many threads it uses, and keeps the order.
TEST(TaggerTest, TagManyOnThreadsAgreesWithTag) {
  std::vector<std::string> texts;
  for (int k = 0; k < 40; ++k)
    texts.push_back(kMultiByteTexts[k % kMultiByteTexts.size()] + std::to_string(k));
  texts.push_back(std::string(5000, 'x'));
  std::vector<std::string_view> views(texts.begin(), texts.end());
  std::vector<std::vector<TaggedToken>> expected;
  for (const auto& t : views) expected.push_back(Tagger::tag(t));
  const auto same = [](const std::vector<TaggedToken>& a, const std::vector<TaggedToken>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TaggedToken& x, const TaggedToken& y) {
      return x.begin == y.begin && x.end == y.end && x.tag == y.tag && x.confidence == y.confidence;
    });
  };
  for (const unsigned threads : {0u, 1u, 3u, 8u, 500u}) {
    const auto got = Tagger::tagMany(views, threads);
    ASSERT_EQ(got.size(), expected.size()) << threads;
    for (std::size_t k = 0; k < got.size(); ++k)
      EXPECT_TRUE(same(got[k], expected[k])) << threads << " " << k;
  }
  EXPECT_TRUE(Tagger::tagMany({}, 4).empty());
}

}  // namespace

namespace {

bool hasWord(const std::vector<Word>& words, const Word& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// A name found once in a text keeps its type on its later mentions there: the family name of a
// person named in full, an acronym defined in brackets, a mention in capitals, an acronym of
// the name's initials. Each call starts afresh, and a mention in small letters is no name.
TEST(TaggerTest, NamesCarryToTheirLaterMentionsInTheSameText) {
  struct Case {
    std::string first, later;
    Word mention;
  };
  const std::vector<Case> cases = {
      {"Senator Mark Quarvelk spoke at noon.", "Quarvelk left early.", {"Quarvelk", "PersonalName"}},
      {"The Housing Authority of New Orleans (HANO) sued the city.",
       "HANO lost.",
       {"HANO", "OrganizationName"}},
      // A mention written in capitals, as in a heading, is that of the name in any case.
      {"Senator Mark Quarvelk spoke at noon.", "QUARVELK LEFT EARLY.", {"QUARVELK", "PersonalName"}},
      // An acronym of the initials of a name of several words is that name.
      {"Workers of the Quarvelk Mining Corporation went on strike.",
       "He saw QMC yesterday.",
       {"QMC", "OrganizationName"}},
  };
  // The words of `later` as tagged after `before`.
  const auto wordsAfter = [](const std::string& before, const std::string& later) {
    const std::string text = before + later;
    std::vector<Word> out;
    for (const TaggedToken& t : Tagger::tag(text))
      if (t.begin >= before.size())
        out.push_back({text.substr(t.begin, t.end - t.begin), std::string(t.tag)});
    return out;
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(hasWord(words(c.later), c.mention)) << c.later;  // not known alone
    for (const std::string separator : {" ", "\n", "\n\nMuch later, "})
      EXPECT_TRUE(hasWord(wordsAfter(c.first + separator, c.later), c.mention))
          << c.first << separator << c.later;
    EXPECT_FALSE(hasWord(words(c.later), c.mention)) << "a call remembers nothing of the one before";
    std::string lowered = c.later;
    for (char& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const Word& w : wordsAfter(c.first + " ", lowered)) EXPECT_NE(w.tag, c.mention.tag) << w.text;
  }
}

}  // namespace
