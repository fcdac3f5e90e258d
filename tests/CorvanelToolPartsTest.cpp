// The pieces of the corvanel tool that decide what it reads and prints: labelled lines, the
// scores of a test, JSON text, tag offsets and files written whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Evaluation.h"
#include "Failure.h"
#include "Input.h"
#include "Json.h"
#include "LabelledInput.h"
#include "Output.h"
#include "ScratchFolder.h"

namespace corvanel::cli {
namespace {

using Labels = std::vector<std::string_view>;

// Format::Auto settles on one format from the content: the rows opening with "__label__" parse as
// fastText, those opening with NAME<TAB> as TSV. Forcing Tsv turns that detection off, so
// "__label__x" stays whole as the label. The second row covers several rules at once: labels may
// be parted by a tab, "\r\n" is cut from the text while the space before it stays, and empty or
// blank lines give no document.
TEST(LabelledInputTest, FastTextAndTsvLines) {
  const struct {
    std::string bytes;
    Format format;
    std::vector<std::pair<Labels, std::string_view>> documents;
  } cases[] = {
      {"__label__pos a good film\n", Format::Auto, {{{"pos"}, "a good film"}}},
      {"__label__pos\t__label__funny  so  funny \r\n\n  \n__label__neg dull",
       Format::Auto,
       {{{"pos", "funny"}, "so  funny "}, {{"neg"}, "dull"}}},
      {"pos\ta good\tfilm\nneg\tdull\n", Format::Auto, {{{"pos"}, "a good\tfilm"}, {{"neg"}, "dull"}}},
      {"__label__x\ttext\n", Format::Tsv, {{{"__label__x"}, "text"}}},
      {"  __label__pos words __label__not a label\n",
       Format::FastText,
       {{{"pos"}, "words __label__not a label"}}},
      {"\xEF\xBB\xBFpos\tafter a byte-order mark\n", Format::Auto, {{{"pos"}, "after a byte-order mark"}}},
      {"", Format::Auto, {}},
  };
  for (const auto& c : cases) {
    const auto documents = parseLabelled("in", c.bytes, c.format);
    // An assertion rather than an expectation, because the loop below indexes c.documents by the
    // parsed count and would run past its end if more documents came back.
    ASSERT_EQ(documents.size(), c.documents.size()) << c.bytes;
    for (std::size_t i = 0; i < documents.size(); ++i) {
      EXPECT_EQ(documents[i].labels, c.documents[i].first) << c.bytes;
      EXPECT_EQ(documents[i].text, c.documents[i].second) << c.bytes;
    }
  }
}

TEST(LabelledInputTest, BadLinesNameTheLine) {
  const struct {
    std::string bytes;
    Format format;
    std::string message;
  } cases[] = {
      {"__label__pos ok\n__label__neg   \n", Format::Auto, "in:2: a label without text"},
      {"__label__pos ok\n\nplain text\n", Format::Auto, "in:3: no label: a line starts with __label__NAME"},
      {"__label__ text\n", Format::Auto, "in:1: \"__label__\" without a label name"},
      {"pos\tok\nneg \n", Format::Auto, "in:2: no tab: a line is LABEL<TAB>TEXT"},
      {"pos\t \n", Format::Tsv, "in:1: a label without text"},
      {"\ttext\n", Format::Tsv, "in:1: an empty label before the tab"},
      {"no format at all\n", Format::Auto, "in:1: neither"},
  };
  for (const auto& c : cases) {
    try {
      parseLabelled("in", c.bytes, c.format);
      ADD_FAILURE() << "no failure for " << c.bytes;
    } catch (const Failure& failure) {
      // rfind with position 0 can match only at the start, so this is a prefix test. It lets a row
      // give just the opening of a longer message, as "in:1: neither" does.
      EXPECT_EQ(std::string(failure.what()).rfind(c.message, 0), 0u) << failure.what();
    }
  }
}

// The blanks after the last leading label go with the labels, but a line without leading labels
// comes back unchanged, its own leading spaces included.
TEST(LabelledInputTest, PredictSkipsLeadingLabelsOnly) {
  EXPECT_EQ(withoutFastTextLabels("__label__a __label__b  some text"), "some text");
  EXPECT_EQ(withoutFastTextLabels("some __label__a text"), "some __label__a text");
  EXPECT_EQ(withoutFastTextLabels("  plain"), "  plain");
}

// Inputs whose line feeds, carriage returns, blank lines and long lines fall on every side of a
// block's edge, read with blocks from one byte up.
const std::string kLineInputs[] = {
    "",
    "\n",
    "\n\n\n",
    "one",
    "one\r",
    "one\ntwo\r\nthree",
    "a\r\nb\r\n\r\nc\n",
    "a line much longer than the smallest blocks\nx\n\nanother long line, with no line feed",
    "\r\n\r",
};
constexpr std::size_t kBlockSizes[] = {1, 2, 3, 7, 16, LineReader::kBlockBytes};

// splitLines on the whole input is the reference. Whatever the block size, the blocks put end to
// end must give the same lines, so a line longer than a block has to come out in one piece and a
// "\r\n" split between two reads must still count as one line end.
TEST(LineReaderTest, BlocksHoldTheLinesOfTheWholeNumberedAsInIt) {
  testing::ScratchFolder scratch;
  const std::string path = scratch / "lines.txt";
  for (const std::string& input : kLineInputs) {
    testing::writeFile(path, input);
    const std::vector<std::string_view> whole = splitLines(input);
    for (const std::size_t blockBytes : kBlockSizes) {
      LineReader reader(path, blockBytes);
      EXPECT_EQ(reader.size(), input.size());
      std::vector<std::string> lines;
      std::size_t bytes = 0;
      LineBlock block;
      while (reader.next(block)) {
        EXPECT_FALSE(block.lines.empty());
        // Checked before this block's lines are appended, so lines.size() is the number of lines
        // in the earlier blocks. Numbering starts at 1 and includes blank lines.
        EXPECT_EQ(block.firstLine, lines.size() + 1) << input << ", blocks of " << blockBytes;
        lines.insert(lines.end(), block.lines.begin(), block.lines.end());
        // Block bytes include the line ends: "one\ntwo\r\nthree" has 11 characters in its lines,
        // yet the sum must reach 14.
        bytes += block.bytes;
      }
      EXPECT_FALSE(reader.next(block));  // the end stays the end
      EXPECT_EQ(lines, std::vector<std::string>(whole.begin(), whole.end()))
          << input << ", blocks of " << blockBytes;
      EXPECT_EQ(bytes, input.size());
    }
  }
  EXPECT_THROW(LineReader(scratch / "missing.txt"), Failure);
}

// What parseLabelled gives for the whole, or the message it throws.
std::vector<std::string> parsedWhole(const std::string& name, const std::string& input, Format format) {
  std::vector<std::string> parsed;
  try {
    // Each document is flattened to its line number, last label and text, so both ways of reading
    // compare as plain strings. The line with labels a and b after two blank lines and one
    // document becomes "4 b two labels".
    for (const LabelledDocument& d : parseLabelled(name, input, format))
      parsed.push_back(std::to_string(d.line) + " " + std::string(d.labels.back()) + " " +
                       std::string(d.text));
  } catch (const Failure& failure) {
    // parseLabelled throws before the loop body first runs, so a bad input yields the message
    // alone. The block-wise side must therefore discard what it has collected before the two can
    // be equal.
    parsed.push_back(failure.what());
  }
  return parsed;
}

TEST(LabelledReaderTest, BlocksGiveTheDocumentsAndMessagesOfTheWhole) {
  testing::ScratchFolder scratch;
  const std::string path = scratch / "in";
  const struct {
    std::string bytes;
    Format format;
  } cases[] = {
      {"\xEF\xBB\xBFpos\tafter a mark\n\nneg\tdull\r\n  \npos\tlast", Format::Auto},
      {"\n\n__label__pos a good film\n__label__a __label__b two labels\n", Format::Auto},
      {"pos\tok\nneg\tok\n\n\nneg \n", Format::Auto},  // line 5: no tab
      {"__label__pos ok\n\n\n\n__label__neg   \n", Format::FastText},
      {"\n\n\nno format at all\n", Format::Auto},
      {"\n \n", Format::Auto},
  };
  for (const auto& c : cases) {
    testing::writeFile(path, c.bytes);
    // The path doubles as the input name because messages start with the name, and the reader is
    // given nothing but the path.
    const std::vector<std::string> whole = parsedWhole(path, c.bytes, c.format);
    for (const std::size_t blockBytes : kBlockSizes) {
      std::vector<std::string> read;
      try {
        LabelledReader reader(path, c.format, blockBytes);
        // An empty batch ends the loop. A reader that returned one for a block of blank lines
        // would lose every document after it, which the rows with runs of line feeds would show at
        // the one-byte block size.
        for (auto documents = reader.next(); !documents.empty(); documents = reader.next())
          for (const LabelledDocument& d : documents)
            read.push_back(std::to_string(d.line) + " " + std::string(d.labels.back()) + " " +
                           std::string(d.text));
      } catch (const Failure& failure) {
        read.assign(1, failure.what());  // the documents before a bad line were handed on
      }
      EXPECT_EQ(read, whole) << c.bytes << ", blocks of " << blockBytes;
    }
  }
}

TEST(EvaluationTest, CountsAgainstWorkedFigures) {
  // gold/predicted: a/a, a/b, b/b, b/b, c/b; then a document of gold {a, c} predicted a, c.
  Evaluation evaluation;
  // Every prediction gets the same score, so the expected figures depend on the labels and not on
  // confidence.
  const auto add = [&](Labels gold, std::vector<std::string> predicted) {
    std::vector<Prediction> list;
    for (auto& label : predicted) list.push_back({label, 0.5f});
    evaluation.add(gold, list);
  };
  add({"a"}, {"a"});
  add({"a"}, {"b"});
  add({"b"}, {"b"});
  add({"b"}, {"b"});
  add({"c"}, {"b"});
  add({"a", "c"}, {"a", "c"});
  EXPECT_EQ(evaluation.documents(), 6u);
  // The four right documents are the first, third, fourth and sixth.
  EXPECT_DOUBLE_EQ(evaluation.accuracy(), 4.0 / 6);
  const auto labels = evaluation.labels();
  // a: tp 2, fp 0, fn 1; b: tp 2, fp 2, fn 0; c: tp 1, fp 0, fn 1.
  EXPECT_DOUBLE_EQ(labels.at("a").precision, 1.0);
  EXPECT_DOUBLE_EQ(labels.at("a").recall, 2.0 / 3);
  EXPECT_DOUBLE_EQ(labels.at("b").precision, 0.5);
  EXPECT_DOUBLE_EQ(labels.at("b").recall, 1.0);
  EXPECT_DOUBLE_EQ(labels.at("c").f1, 2 * 1.0 * 0.5 / 1.5);
  EXPECT_EQ(labels.at("a").support, 3u);
  // F1 is 2PR / (P + R): a has 2 * 1 * (2/3) / (5/3) = 0.8, while b and c both reach 2/3. The
  // macro figure is their plain mean, about 0.711, without weighting by support.
  EXPECT_DOUBLE_EQ(evaluation.macroF1(), (0.8 + 2.0 / 3 + 2.0 / 3) / 3);
  // The outer key is the gold label, the inner one the predicted label.
  EXPECT_EQ(evaluation.confusion().at("a").at("b"), 1u);
  EXPECT_EQ(evaluation.confusion().at("c").at("b"), 1u);
  EXPECT_EQ(evaluation.confusion().at("c").at("a"), 1u);  // the best of {a, c}, under each gold label
}

// With nothing predicted, the precision of a is 0 / 0 and so is its F1; both must come out as 0.
// The confusion table files such a document under "(none)", and an evaluation without documents
// reports zeros and empty objects.
TEST(EvaluationTest, NothingPredictedCountsAsZeroNotNaN) {
  Evaluation evaluation;
  evaluation.add({"a"}, {});
  EXPECT_EQ(evaluation.accuracy(), 0);
  EXPECT_EQ(evaluation.labels().at("a").precision, 0);
  EXPECT_EQ(evaluation.macroF1(), 0);
  const std::string json = reportJson(evaluation);
  EXPECT_EQ(json.find("nan"), std::string::npos);
  EXPECT_NE(json.find("\"(none)\": 1"), std::string::npos) << json;
  EXPECT_EQ(reportJson(Evaluation()),
            "{\"documents\": 0, \"accuracy\": 0, \"macro_f1\": 0, \"labels\": {}, \"confusion\": {}}\n");
}

// Valid UTF-8 passes through unescaped, and so does "/". Each byte that belongs to no valid
// sequence becomes its own U+FFFD, so the three-byte encoded surrogate gives three of them. The
// literals around \xff are split because a hex escape would otherwise take the following b as
// another digit.
TEST(JsonTest, StringsAreAlwaysValidJson) {
  const struct {
    std::string_view text, json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
      {"\n\t\r\b\f\x01\x1f", "\"\\n\\t\\r\\b\\f\\u0001\\u001f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"a\xff"
       "b",
       "\"a\xef\xbf\xbd"
       "b\""},                                                       // a stray byte
      {"\xc3", "\"\xef\xbf\xbd\""},                                  // a sequence cut short
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // an encoded surrogate
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                  // an overlong form
  };
  for (const auto& c : cases) EXPECT_EQ(jsonString(c.text), c.json);
  // A float must print with a float's digits: 0.1f widened to double would show as 0.10000000149.
  EXPECT_EQ(jsonNumber(0.1f), "0.1");
  EXPECT_EQ(jsonNumber(0.98231852f), "0.9823185");
  // JSON has no literal for NaN or infinity, hence null.
  EXPECT_EQ(jsonNumber(std::numeric_limits<float>::quiet_NaN()), "null");
  EXPECT_EQ(jsonNumber(-std::numeric_limits<double>::infinity()), "null");
}

TEST(AtomicFileTest, TheOldFileStaysUntilCommit) {
  testing::ScratchFolder scratch;
  const std::string path = scratch / "out.txt";
  testing::writeFile(path, "old");
  {
    // The inner scope makes the destructor run without a commit. The folder count after it shows
    // that the temporary file is gone too, leaving out.txt alone.
    AtomicFile file(path);
    file.write(std::string(200000, 'x'));  // past the buffer: some bytes reach the temporary file
    EXPECT_EQ(testing::readFile(path), "old");
  }  // dropped without commit
  EXPECT_EQ(testing::readFile(path), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()), {}), 1);

  AtomicFile file(path);
  file.write("new");
  file.commit();
  EXPECT_EQ(testing::readFile(path), "new");
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::owner_read,
            std::filesystem::perms::owner_read);
  // The object is still alive here, so it is commit, not the destructor, that must leave no
  // temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()), {}), 1);

  // The failure comes from the constructor, before anything is written; missing parent folders are
  // not created.
  EXPECT_THROW(AtomicFile(scratch / "no/such/folder/out.txt"), Failure);
}

}  // namespace
}  // namespace corvanel::cli
