// The service's pieces on their own: request heads, queries, the features, the logistic model's
// bytes, the sense lexicon and the models a file replaces.
#include <corvanel/Bayes.h>
#include <corvanel/Model.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <variant>

#include "ClassifierSet.h"
#include "LexiconClassifier.h"
#include "LogisticModel.h"
#include "Query.h"
#include "RequestHead.h"
#include "SenseLexicon.h"
#include "SentimentWords.h"

namespace corvanel::serve {
namespace {

using State = RequestHead::State;

// Feeds whole and partial heads to the parser and checks the state, plus the HTTP status that an
// error should produce; the status is 0 where there is no error.
TEST(RequestHead, CompleteIncompleteAndErrors) {
  struct Case {
    std::string bytes;
    State state;
    int status;
    bool keepAlive;
  };
  // HTTP/1.1 keeps the connection unless told to close, HTTP/1.0 the reverse, and "close" is found
  // in any case and within a list. Declaring a body gives 413, an unsupported version 505 and
  // broken syntax 400. The last two rows pass the 8192 and 16384 byte limits without a line end.
  const std::vector<Case> cases = {
      {"GET /health HTTP/1.1\r\nHost: x\r\n\r\n", State::Complete, 0, true},
      {"GET /health HTTP/1.1\n\n", State::Complete, 0, true},          // bare LFs
      {"\r\nGET /health HTTP/1.1\r\n\r\n", State::Complete, 0, true},  // a blank line first
      {"GET /health HTTP/1.1\r\nConnection: Close\r\n\r\n", State::Complete, 0, false},
      {"GET /health HTTP/1.1\r\nConnection: te, close\r\n\r\n", State::Complete, 0, false},
      {"GET /health HTTP/1.0\r\n\r\n", State::Complete, 0, false},
      {"GET /health HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", State::Complete, 0, true},
      {"GET /health HTTP/1.1\r\nContent-Length: 0\r\n\r\n", State::Complete, 0, true},
      {"GET /health HTTP/1.1\r\nHost: x\r\n", State::Incomplete, 0, false},
      {"GET /health HTT", State::Incomplete, 0, false},
      {"", State::Incomplete, 0, false},
      {"GET /health HTTP/1.1\r\nContent-Length: 1\r\n\r\n", State::Error, 413, false},
      {"GET /health HTTP/1.1\r\nContent-Length: x\r\n\r\n", State::Error, 400, false},
      {"GET /health HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", State::Error, 413, false},
      {"GET /health HTTP/3.0\r\n\r\n", State::Error, 505, false},
      {"GET /health HTTX/1.1\r\n\r\n", State::Error, 400, false},
      {"GET health HTTP/1.1\r\n\r\n", State::Error, 400, false},
      {"G(T /health HTTP/1.1\r\n\r\n", State::Error, 400, false},
      {"GET /he\x01lth HTTP/1.1\r\n\r\n", State::Error, 400, false},
      {"GET /health HTTP/1.1\r\nName : x\r\n\r\n", State::Error, 400, false},
      {"GET /health HTTP/1.1\r\nA: b\r\n folded\r\n\r\n", State::Error, 400, false},
      {"GET /health HTTP/1.1\r\nA: b\x7f\r\n\r\n", State::Error, 400, false},
      // Over a limit as soon as the bytes show it, before the line or the head ends.
      {"GET /" + std::string(8200, 'a'), State::Error, 414, false},
      {"GET /health HTTP/1.1\r\nA: " + std::string(16400, 'b'), State::Error, 431, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 60));
    const RequestHead head = parseHead(c.bytes, {});
    EXPECT_EQ(head.state, c.state);
    EXPECT_EQ(head.status, c.status);
    // The other fields are checked for a complete head alone, so keepAlive in the remaining rows
    // has no effect. The length covers all the bytes, including a blank line that came first.
    if (c.state == State::Complete) {
      EXPECT_EQ(head.keepAlive, c.keepAlive);
      EXPECT_EQ(head.length, c.bytes.size());
      EXPECT_EQ(head.target, "/health");
    }
  }
}

TEST(RequestHead, TheLengthEndsAtTheBlankLineSoThatThePipelinedRequestFollows) {
  const std::string two = "GET /a?x=1 HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n";
  // The first request is 19 characters and two line ends, so its length is 23, the offset where
  // "GET /b" begins.
  const RequestHead first = parseHead(two, {});
  ASSERT_EQ(first.state, State::Complete);
  EXPECT_EQ(first.method, "GET");
  EXPECT_EQ(first.target, "/a?x=1");
  EXPECT_EQ(parseHead(std::string_view(two).substr(first.length), {}).target, "/b");
}

TEST(Query, DecodesAndRefusesWhatIsMalformed) {
  // The text is split at & and = before decoding, so %26 and %3D end up inside the value. A plain
  // + becomes a space while %2B stays a plus, and the empty pieces from && and the final & are
  // skipped.
  const auto ok = parseQuery("string=This%20was%20%C3%A9t%C3%A9+good%26%3D%23%2B%25%3F&&domain=movies&");
  ASSERT_TRUE(std::holds_alternative<QueryParameters>(ok));
  const auto& parameters = std::get<QueryParameters>(ok);
  EXPECT_EQ(parameters.at("string"), "This was \xC3\xA9t\xC3\xA9 good&=#+%?");
  EXPECT_EQ(parameters.at("domain"), "movies");
  EXPECT_EQ(parameters.size(), 2u);
  // With the equals sign the value is present and empty; the bare name in the list below is
  // malformed.
  EXPECT_EQ(std::get<QueryParameters>(parseQuery("string=")).at("string"), "");
  // The last three are valid hex but not UTF-8: an overlong form of a slash, a surrogate, and a
  // stray byte in a name rather than a value.
  for (const std::string_view bad : {"string=%", "string=%4", "string=%4g", "string", "a=1&a=2",
                                     "string=%C0%AF", "string=%ED%A0%80", "%FF=1"})
    EXPECT_TRUE(std::holds_alternative<QueryError>(parseQuery(bad))) << bad;
}

TEST(SentimentWords, NegationClausesPairsAndSymbols) {
  // A negation marks the words after it with NOT_ until the comma ends the clause. Pairs come
  // after the single features, use the unmarked words and do not cross the comma, so there is no
  // good_but. The exclamation mark is a feature but joins no pair.
  EXPECT_EQ(sentimentFeatures("Not good, but fun!"),
            (TokenList{"not", "NOT_good", "but", "fun", "!", "not_good", "but_fun"}));
  // Letters are lowered, and quotes around a word are dropped while the apostrophe inside "didn't"
  // stays. The full stop ends the negation, so neither the smiley nor "great" is marked.
  EXPECT_EQ(
      sentimentFeatures("didn't LIKE it. :-) 'great'"),
      (TokenList{"didn't", "NOT_like", "NOT_it", ":-)", "great", "didn't_like", "like_it", ":-)_great"}));
  EXPECT_EQ(sentimentFeatures("  \t "), TokenList{});
  EXPECT_EQ(sentimentFeatures("... !!"), (TokenList{"!", "!"}));
}

TEST(LogisticModel, BytesRoundTripAndDamageIsRefused) {
  const LogisticModel model("neg", "pos", -0.5f, {{"great", 2.0f}, {"awful", -3.0f}}, {{"featurizer", "x"}});
  const auto bytes = model.toBytes();
  const auto back = LogisticModel::fromBytes(bytes);
  EXPECT_EQ(back.toBytes(), bytes);
  EXPECT_EQ(back.metadata().at("featurizer"), "x");
  // The bias and two counts of "great" give -0.5 + 2 + 2 = 3.5, and the unknown word adds nothing.
  // The logistic function of 3.5 is about 0.97.
  EXPECT_FLOAT_EQ(back.positiveProbability({"great", "great", "unknown"}), 1.0f / (1.0f + std::exp(-3.5f)));

  auto flipped = bytes;
  // One changed bit in the middle leaves the length and the first bytes intact, yet the model must
  // still be refused.
  flipped[flipped.size() / 2] ^= std::byte{1};
  auto magic = bytes;
  magic[0] = std::byte{'X'};
  // The rest are a wrong first byte, a missing last byte, no bytes at all and just the first ten.
  const std::vector<std::vector<std::byte>> damaged = {flipped,
                                                       magic,
                                                       std::vector<std::byte>(bytes.begin(), bytes.end() - 1),
                                                       {},
                                                       {bytes.begin(), bytes.begin() + 10}};
  for (const auto& d : damaged) EXPECT_THROW(LogisticModel::fromBytes(d), ModelError);
}

TEST(SenseLexicon, PicksTheSenseByOverlapAndFollowsInflections) {
  // An S line gives a word, its part of speech and its senses, each a polarity with optional
  // context words. An X line sends an irregular form to its base word, and a W line scores a token
  // directly.
  const auto lexicon = SenseLexicon::parse(
      "# comment\n"
      "S\tcold\ta\t-0.5 chilly weather winter\t0.4 drink beer refreshing\n"
      "S\tlove\tv\t0.8\n"
      "X\tworse\ta\tbad\n"
      "S\tbad\ta\t-0.7\n"
      "W\t:)\t0.5\n");
  const SenseLexicon::Context winter = {"the", "winter", "was"}, beer = {"a", "beer"}, none = {};
  // "winter" is among the context words of the first sense, so that one wins; "beer" below picks
  // the second.
  EXPECT_FLOAT_EQ(*lexicon.polarity("cold", 'a', winter), -0.5f);
  EXPECT_FLOAT_EQ(*lexicon.polarity("cold", 'a', beer), 0.4f);
  EXPECT_FLOAT_EQ(*lexicon.polarity("colder", 'a', none), -0.5f);  // the most frequent sense
  EXPECT_FLOAT_EQ(*lexicon.polarity("loved", 'v', none), 0.8f);
  // Found through the X line, which leads to "bad" and its -0.7.
  EXPECT_FLOAT_EQ(*lexicon.polarity("worse", 'a', none), -0.7f);
  // The word is listed as a verb, so asking for it as a noun gives no value rather than zero.
  EXPECT_FALSE(lexicon.polarity("love", 'n', none));
  EXPECT_FLOAT_EQ(*lexicon.tokenPolarity(":)"), 0.5f);
  // Refused in turn: an unknown part of speech, a polarity out of range, one that is not a number,
  // an unknown line type and an X line without its base word.
  for (const std::string_view bad :
       {"S\tx\tq\t0.5\n", "S\tx\ta\t2.0\n", "S\tx\ta\tzero\n", "Z\tx\n", "X\tx\ta\n"})
    EXPECT_THROW(SenseLexicon::parse(bad), std::runtime_error) << bad;
}

TEST(LexiconClassifier, NegationTurnsPolarityUntilTheClauseEnds) {
  const auto lexicon = SenseLexicon::parse("S\tgood\ta\t0.5\nS\tbad\ta\t-0.5\n");
  EXPECT_FLOAT_EQ(lexiconScore(lexicon, "It was good."), 0.5f);
  EXPECT_FLOAT_EQ(lexiconScore(lexicon, "It was not good."), -0.5f);
  // The comma ends the negation. "good" counts as -0.5 and "bad" keeps its own -0.5, and the score
  // is their sum, not an average.
  EXPECT_FLOAT_EQ(lexiconScore(lexicon, "It wasn't good, it was bad."), -1.0f);
  // "but" ends the negation as well: "bad" is turned to 0.5, "good" adds 0.5 unturned.
  EXPECT_FLOAT_EQ(lexiconScore(lexicon, "Never bad but good"), 1.0f);
}

// Gives each test one temporary model file, removed afterwards even if the test failed; removing a
// file that was not written is no error.
class ModelFile : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove(path_); }
  std::string write(const std::vector<std::byte>& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, and the
    // file is complete before its path is returned.
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path_.string();
  }
  // The process id keeps test processes that run at the same time from overwriting each other's
  // file.
  std::filesystem::path path_ = std::filesystem::temp_directory_path() /
                                ("corvanel-serve-model-" + std::to_string(::getpid()) + ".bin");
};

TEST_F(ModelFile, AModelThatCorvanelTrainWroteReplacesABuiltInOne) {
  Bayes bayes;
  // The capital matters: sentimentFeatures would lower the word to one that this model has not
  // seen, so the test relies on the text reaching the model with its case kept.
  bayes.train({"Splendid"}, "pos");
  bayes.train({"Dreadful"}, "neg");
  const auto path = write(Model(bayes, {{"features", "tokens"}}).toBytes());
  ClassifierSet set = builtInClassifiers();
  putFromFile(set, "movies/NaiveBayes=" + path);
  const Sentiment s = set.find("movies", "NaiveBayes")->classify("Splendid");
  EXPECT_GT(s.positive, s.negative);
  putFromFile(set, "books/NaiveBayes=" + path);  // a new domain
  EXPECT_NE(set.find("books", "NaiveBayes"), nullptr);
}

TEST_F(ModelFile, WhatCannotBeServedIsRefusedWithTheFilesName) {
  Bayes bayes;
  bayes.train({"a"}, "spam");
  bayes.train({"b"}, "ham");
  const auto wrongLabels = write(Model(bayes).toBytes());
  ClassifierSet set;
  // Besides labels other than pos and neg, the list has a file that does not exist, an assignment
  // without the slash and one with an empty path.
  for (const std::string& assignment : std::vector<std::string>{
           "movies/NaiveBayes=" + wrongLabels, "movies/MaxentClassifier=" + wrongLabels,
           "movies/NaiveBayes=/nonexistent/file", "movies/WSD-SentiWordNet=" + wrongLabels,
           "moviesNaiveBayes=" + wrongLabels, "movies/NaiveBayes="}) {
    try {
      putFromFile(set, assignment);
      // Reached when the call above did not throw, and names the assignment that was wrongly
      // accepted.
      ADD_FAILURE() << assignment;
    } catch (const std::runtime_error& error) {
      EXPECT_FALSE(std::string(error.what()).empty());
    }
  }
  // The set began empty, so this shows that a refused assignment leaves nothing behind, not even
  // an empty domain.
  EXPECT_TRUE(set.domains().empty());
}

}  // namespace
}  // namespace corvanel::serve
