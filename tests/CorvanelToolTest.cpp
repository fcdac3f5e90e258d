// The corvanel tool end to end: the built executable run on small fixtures.
#include <corvanel/JsonValue.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ToolRun.h"

namespace corvanel::testing {
namespace {

// Starts the built tool as a child process, test by test, and judges it from outside: exit status,
// standard output, standard error and the files it leaves. Most tests first train a model from the
// review fixture into their scratch folder, then hand that file to later verbs such as predict,
// test or merge. JSON answers go through parseJson, and at, items, text and number then pick them
// apart, recording a test failure where a key or an array is absent. runTool does the starting
// nearly throughout; the full-device check goes through a shell instead, and the signal test
// spawns the tool itself so that it can hold the input open and kill the process midway.
const std::string kData = CORVANEL_TOOL_TEST_DATA;
// Must stay below kData: constants of one source file that need run-time initialization are set up
// in the order they are written.
const std::string kReviews = kData + "/reviews.txt";
const std::string kHeldOut = kData + "/held-out.tsv";

// Records a failure that doesn't stop the test and gives a default value in place of bad JSON. The
// ASSERT macros can't be used here, because they return without a value and this function returns
// one.
JsonValue parseJson(const std::string& text) {
  const auto value = JsonValue::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(JsonValue());
}

// Gives a reference into `object`, so calls can be nested to walk down a path, as in at(at(facts,
// "labels"), "pos"). The outermost value must outlive the result. A missing key records a failure
// and gives a null value, which lets the walk go on to the next step.
const JsonValue& at(const JsonValue& object, const std::string& key) {
  // Static, because a reference to it is returned and must stay valid after the call.
  static const JsonValue kNull;
  const JsonValue* member = object.find(key);
  EXPECT_NE(member, nullptr) << key << " in " << object.toString();
  return member != nullptr ? *member : kNull;
}

// A string comes back as its bare characters, without JSON quotes or escapes; a value of another
// kind comes back as its JSON text.
std::string text(const JsonValue& value) {
  return value.asString() != nullptr ? *value.asString() : value.toString();
}

// Like at(), gives a reference into its argument. Something that is not an array records a failure
// and yields an empty list, so a loop over it does nothing; code that indexes the result checks
// its size first.
const JsonValue::Array& items(const JsonValue& value) {
  static const JsonValue::Array kNone;
  EXPECT_TRUE(value.isArray()) << value.toString();
  return value.asArray() != nullptr ? *value.asArray() : kNone;
}

// Goes through the value's JSON text. std::stod throws when that text doesn't begin with a number,
// so a wrong kind of value ends the test there instead of being read as 0.
double number(const JsonValue& value) { return std::stod(value.toString()); }

// The names in `folder`, for checking that no temporary file is left behind.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  // A directory iterator promises no order, and the tests compare the result with whole lists, so
  // the names are sorted.
  std::sort(names.begin(), names.end());
  return names;
}

class CorvanelToolTest : public ::testing::Test {
 protected:
  // Trains the fixture into `model` and checks that it worked.
  void train(const std::string& model, std::vector<std::string> extra = {}) {
    // The file and the output come first and `extra` follows, so {"--seed", "1"} gives: train,
    // reviews.txt, -o, model, --seed, 1.
    std::vector<std::string> args = {"train", kReviews, "-o", model};
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolRun run = runTool(scratch, args);
    // ASSERT returns from this helper alone, not from the test that called it. That is also why
    // the helper returns void.
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.err, "");  // not a terminal: no progress bar, no summary
  }

  // GoogleTest makes a new fixture object for each test. The tests that compare the folder's whole
  // listing count on it holding nothing but what they wrote themselves.
  ScratchFolder scratch;
};

TEST_F(CorvanelToolTest, TrainInfoTestPredictExplain) {
  const std::string model = scratch / "reviews.model";
  train(model);

  // The file just trained is the input of all the later steps of this test, so info, test, predict
  // and explain are checked against the same model.
  const ToolRun info = runTool(scratch, {"info", model, "--json"});
  ASSERT_EQ(info.status, 0) << info.err;
  const JsonValue facts = parseJson(info.out);
  EXPECT_EQ(text(at(facts, "features")), "tokens,bigrams,pos");  // the default
  // Every line trains each of its labels: 6 pos, 6 neg and 2 funny.
  EXPECT_EQ(number(at(at(at(facts, "labels"), "pos"), "documents")), 6);
  EXPECT_EQ(number(at(at(at(facts, "labels"), "neg"), "documents")), 6);
  // The three counts add up to 14, while cross-validation of the same fixture reports 12
  // documents: a line with several labels counts once under each of them.
  EXPECT_EQ(number(at(at(at(facts, "labels"), "funny"), "documents")), 2);

  const ToolRun test = runTool(scratch, {"test", model, kHeldOut, "--json"});
  ASSERT_EQ(test.status, 0) << test.err;
  const JsonValue report = parseJson(test.out);
  EXPECT_EQ(number(at(report, "documents")), 4);
  EXPECT_EQ(number(at(report, "accuracy")), 1);
  EXPECT_EQ(number(at(at(at(report, "labels"), "pos"), "support")), 2);
  // The matrix is looked up by two labels. Two held-out documents are pos and the other two neg;
  // with accuracy 1 both neg ones must sit on the diagonal, in the cell neg/neg.
  EXPECT_EQ(number(at(at(at(report, "confusion"), "neg"), "neg")), 2);

  const ToolRun table = runTool(scratch, {"test", model, kHeldOut});
  ASSERT_EQ(table.status, 0) << table.err;
  const std::vector<std::string> lines = linesOf(table.out);
  // ASSERT rather than EXPECT, since the next lines index into the vector and must not run on a
  // shorter one.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "documents  4");
  EXPECT_EQ(lines[1], "accuracy   1.0000");
  // The expected text runs across the line feed after the heading, so it fixes the column widths
  // and also that neg is the first row.
  EXPECT_NE(table.out.find(
                "label  precision  recall      f1  support\nneg       1.0000  1.0000  1.0000        2\n"),
            std::string::npos)
      << table.out;

  const ToolRun predict = runTool(scratch, {"predict", model, "-k", "2", "--prob"},
                                  "a wonderful moving film\na dull boring mess\n");
  ASSERT_EQ(predict.status, 0) << predict.err;
  const std::vector<std::string> predicted = linesOf(predict.out);
  ASSERT_EQ(predicted.size(), 2u);
  // The first field is the best label; comparing four characters takes in the tab, so a longer
  // label that starts with "pos" would not pass.
  EXPECT_EQ(predicted[0].substr(0, 4), "pos\t");
  EXPECT_EQ(predicted[1].substr(0, 4), "neg\t");
  // With -k 2 and --prob a line has four fields, label, probability, label, probability, and so
  // three tabs.
  EXPECT_EQ(std::count(predicted[0].begin(), predicted[0].end(), '\t'), 3) << predicted[0];

  const ToolRun json = runTool(scratch, {"predict", model, "--json", "-k", "3"}, "a funny story\n");
  ASSERT_EQ(json.status, 0) << json.err;
  const JsonValue answer = parseJson(json.out);
  const auto& labels = items(at(answer, "labels"));
  // The sum below comes to 1 because all three labels were asked for. With -k 2 the third label's
  // share would be missing from it.
  ASSERT_EQ(labels.size(), 3u);
  double sum = 0;
  for (const JsonValue& label : labels) sum += number(at(label, "score"));
  EXPECT_NEAR(sum, 1.0, 1e-5);  // posterior probabilities over all three labels

  const ToolRun explain = runTool(scratch, {"explain", model, "--json", "a wonderful dull film"});
  ASSERT_EQ(explain.status, 0) << explain.err;
  const JsonValue why = parseJson(explain.out);
  const auto& features = items(at(why, "features"));
  ASSERT_FALSE(features.empty());
  // Explaining "neg": "dull" argues for it and "wonderful" against it.
  const ToolRun negative =
      runTool(scratch, {"explain", model, "--label", "neg", "--json", "a wonderful dull film"});
  ASSERT_EQ(negative.status, 0) << negative.err;
  // Starting from 0 makes an absent feature fail: if "dull" or "wonderful" is not listed, its
  // weight stays 0 and the strict comparison after the loop is false.
  double dull = 0, wonderful = 0;
  // Kept in a named variable because items() and at() return references into it. Parsed inside the
  // loop's range expression, the value would, by the C++20 rules, be destroyed before the first
  // pass.
  const JsonValue against = parseJson(negative.out);
  for (const JsonValue& f : items(at(against, "features"))) {
    if (text(at(f, "feature")) == "dull") dull = number(at(f, "weight"));
    if (text(at(f, "feature")) == "wonderful") wonderful = number(at(f, "weight"));
  }
  EXPECT_GT(dull, 0);
  EXPECT_LT(wonderful, 0);
}

TEST_F(CorvanelToolTest, ThreadsAndMergeGiveTheSameBytesAsOneThread) {
  // The one-thread model is the reference for this whole test. Its seed is given explicitly, and
  // the same 42 goes to the threaded runs and to merge, since the files are compared byte for
  // byte.
  const std::string one = scratch / "one.model";
  train(one, {"--threads", "1", "--seed", "42"});
  // Declared std::string, not auto: the elements are plain character pointers, and joining them to
  // other literals with + needs a string.
  for (const std::string threads : {"2", "3", "8"}) {
    const std::string many = scratch / ("threads-" + threads + ".model");
    train(many, {"--threads", threads, "--seed", "42"});
    EXPECT_EQ(readFile(many), readFile(one)) << threads << " threads";
  }

  // The fixture cut in two, each half trained apart, merged: the model of the whole.
  const std::vector<std::string> lines = linesOf(readFile(kReviews));
  std::string first, second;
  for (std::size_t i = 0; i < lines.size(); ++i) (i < 5 ? first : second) += lines[i] + "\n";
  for (const auto& [name, text] : {std::pair{"a.txt", first}, std::pair{"b.txt", second}}) {
    writeFile(scratch / name, text);
    // The halves are trained without --seed. Merge alone receives it, and the merged bytes must
    // still equal those of the whole trained with seed 42.
    const ToolRun run =
        runTool(scratch, {"train", scratch / name, "-o", scratch / (std::string(name) + ".model")});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  const std::string merged = scratch / "merged.model";
  const ToolRun merge = runTool(
      scratch, {"merge", scratch / "a.txt.model", scratch / "b.txt.model", "-o", merged, "--seed", "42"});
  ASSERT_EQ(merge.status, 0) << merge.err;
  EXPECT_EQ(readFile(merged), readFile(one));
}

TEST_F(CorvanelToolTest, InputOfManyBlocksTrainsAndPredictsAsAWhole) {
  // Past one of the tool's 1 MiB reads, so that a line crosses its edge (the tool's parts are
  // tested on every edge with small blocks).
  std::string input;
  std::size_t lines = 0;
  // The size is tested before a line is added, so the input ends at 1,100,000 bytes or a little
  // more, past the 1,048,576 of 1 MiB. `lines` is both the number written into the text and, after
  // the loop, the count of lines.
  for (; input.size() < 1'100'000; ++lines) {
    // Even numbers are pos and odd ones neg. The later checks work out the count of pos and the
    // last line's label from this alternation.
    input += lines % 2 ? "neg\ta dull boring film, number " : "pos\ta wonderful film, number ";
    input += std::to_string(lines) + (lines % 1000 == 999 ? std::string(5000, 'x') : "") +
             (lines % 7 ? "\n" : "\r\n");
  }
  writeFile(scratch / "big.tsv", input);
  const std::vector<std::string> tokens = {"--features", "tokens", "--seed", "3"};
  const std::string one = scratch / "one.model";
  {
    std::vector<std::string> args = {"train", scratch / "big.tsv", "-o", one, "--threads", "1"};
    args.insert(args.end(), tokens.begin(), tokens.end());
    ASSERT_EQ(runTool(scratch, args).status, 0);
  }
  // The reference model was trained from the file, while these runs name no input and read the
  // same bytes from standard input. Equal models therefore show that neither the source nor the
  // thread count matters. The second round writes over the first round's file.
  for (const std::string threads : {"3", "8"}) {
    std::vector<std::string> args = {"train", "-o", scratch / "many.model", "--threads", threads};
    args.insert(args.end(), tokens.begin(), tokens.end());
    const ToolRun run = runTool(scratch, args, input);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(scratch / "many.model"), readFile(one)) << threads << " threads";
  }
  const ToolRun info = runTool(scratch, {"info", one, "--json"});
  ASSERT_EQ(info.status, 0) << info.err;
  // Numbering starts at 0 with a pos line, so an odd total has one more pos than neg: 5 lines hold
  // pos at 0, 2 and 4, and (5 + 1) / 2 = 3; 4 lines hold 2.
  EXPECT_NE(info.out.find("\"pos\": {\"documents\": " + std::to_string((lines + 1) / 2)), std::string::npos)
      << info.out;

  const ToolRun predicted = runTool(scratch, {"predict", one, "--format", "tsv"}, input);
  ASSERT_EQ(predicted.status, 0) << predicted.err;
  const std::vector<std::string> labels = linesOf(predicted.out);
  // One answer per input line; a line split in two at a read's edge, or two run together, would
  // change the count.
  ASSERT_EQ(labels.size(), lines);
  EXPECT_EQ(labels.front(), "pos");
  // The last line has the number lines - 1. With 3 lines that is 2, an even number, hence pos for
  // an odd total.
  EXPECT_EQ(labels.back(), lines % 2 ? "pos" : "neg");

  const ToolRun tested = runTool(scratch, {"test", one, "--json"}, input);
  ASSERT_EQ(tested.status, 0) << tested.err;
  // Searching backwards from position 0 can match only at the very start, so this is a test for a
  // prefix; a text that merely contains the words further on gives npos.
  EXPECT_EQ(tested.out.rfind("{\"documents\": " + std::to_string(lines) + ", \"accuracy\": 1,", 0), 0u)
      << tested.out;

  // A bad line far into the input is named by its number.
  const ToolRun bad =
      runTool(scratch, {"train", "-o", scratch / "x.model", "--features", "tokens"}, input + "no tab here\n");
  EXPECT_EQ(bad.status, 1);
  // The input holds `lines` good lines and messages count from 1, so the appended one is number
  // lines + 1.
  EXPECT_NE(bad.err.find("(standard input):" + std::to_string(lines + 1) + ": no tab"), std::string::npos)
      << bad.err;
  EXPECT_FALSE(std::filesystem::exists(scratch / "x.model"));
}

TEST_F(CorvanelToolTest, StandardInputAndBothFormats) {
  const std::string fromFile = scratch / "file.model";
  const std::string fromInput = scratch / "input.model";
  train(fromFile, {"--seed", "1"});
  // Here "-" stands for standard input; the next run leaves the input out altogether, and both
  // must give the same model as the named file.
  const ToolRun run = runTool(scratch, {"train", "-", "-o", fromInput, "--seed", "1"}, readFile(kReviews));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFile(fromInput), readFile(fromFile));
  // With -o - the model itself is written to standard output, so nothing else may be printed
  // there: one extra byte would break the comparison.
  const ToolRun toOutput = runTool(scratch, {"train", "-o", "-", "--seed", "1"}, readFile(kReviews));
  ASSERT_EQ(toOutput.status, 0) << toOutput.err;
  EXPECT_EQ(toOutput.out, readFile(fromFile));

  // The held-out lines, as TSV (told apart from the first line) and as fastText lines.
  std::string fastText;
  for (const std::string& line : linesOf(readFile(kHeldOut))) {
    // Counts on a tab in each held-out line. A line "pos", tab, "good film" becomes "__label__pos
    // good film" with CR LF, so the two inputs differ in format and in line ending but not in
    // content.
    const std::size_t tab = line.find('\t');
    fastText += "__label__" + line.substr(0, tab) + " " + line.substr(tab + 1) + "\r\n";
  }
  const ToolRun tsv = runTool(scratch, {"test", fromFile, "--json"}, readFile(kHeldOut));
  const ToolRun ft = runTool(scratch, {"test", fromFile, "--json", "--format", "fasttext"}, fastText);
  ASSERT_EQ(tsv.status, 0) << tsv.err;
  ASSERT_EQ(ft.status, 0) << ft.err;
  // The whole reports are compared, so a carriage return or a label taken into the text would fail
  // here if it changed a figure.
  EXPECT_EQ(tsv.out, ft.out);

  // Predict skips leading labels, or the field before the tab with --format tsv.
  const ToolRun plain = runTool(scratch, {"predict", fromFile, "--prob"}, "a dull boring film\n");
  const ToolRun labelled =
      runTool(scratch, {"predict", fromFile, "--prob"}, "__label__pos a dull boring film\n");
  const ToolRun tabbed =
      runTool(scratch, {"predict", fromFile, "--prob", "--format", "tsv"}, "pos\ta dull boring film\n");
  // --prob puts the probabilities into the compared output, which makes this stricter than
  // comparing the best label: the skipped prefix must not shift the score as printed.
  EXPECT_EQ(labelled.out, plain.out);
  EXPECT_EQ(tabbed.out, plain.out);
}

TEST_F(CorvanelToolTest, BytesThatAreNotUtf8AreText) {
  const std::string model = scratch / "bytes.model";
  // In UTF-8, 0xE9 opens a three-byte sequence, but a space follows it here, and 0xFF and 0xFE
  // occur nowhere. The spaces also end the hex escapes, which would otherwise swallow following
  // letters such as "a" or "f".
  const ToolRun trained =
      runTool(scratch, {"train", "-o", model}, "__label__a caf\xe9 \xff\xfe ok\n__label__b plain words\n");
  ASSERT_EQ(trained.status, 0) << trained.err;
  // The second line is the single byte 0xC3, which opens a two-byte sequence that the line ends
  // before completing.
  const ToolRun predicted = runTool(scratch, {"predict", model, "--json"}, "caf\xe9 \xff\n\xc3\n");
  ASSERT_EQ(predicted.status, 0) << predicted.err;
  // The parsed value is dropped on purpose: parseJson itself records a failure when a line is not
  // valid JSON.
  for (const std::string& line : linesOf(predicted.out)) parseJson(line);

  const std::string sentence = "Tony Blair met \xff\xfe George Bush. Met met met.";
  const ToolRun tagged = runTool(scratch, {"tag", "--json"}, sentence + "\n");
  ASSERT_EQ(tagged.status, 0) << tagged.err;
  const JsonValue line = parseJson(tagged.out);
  const auto& words = items(at(line, "words"));
  ASSERT_GE(words.size(), 6u);
  EXPECT_EQ(text(at(words[0], "word")), "Tony Blair");
  for (const JsonValue& word : words) {
    const double confidence = number(at(word, "confidence"));
    EXPECT_TRUE(confidence >= 0 && confidence <= 1) << confidence;
    const auto begin = static_cast<std::size_t>(number(at(word, "begin")));
    const auto end = static_cast<std::size_t>(number(at(word, "end")));
    // Offsets count bytes, with `end` just past the word: "Tony Blair" is 0 to 10, "met" 11 to 14,
    // the two bad bytes 15 to 17 and "George Bush" 18 to 29.
    const std::string expected = sentence.substr(begin, end - begin);
    // A bad byte is shown as U+FFFD in JSON; the offsets point at the byte itself.
    if (expected.find('\xff') == std::string::npos) {
      EXPECT_EQ(text(at(word, "word")), expected);
    } else {
      // The two bad bytes form a word of their own, without the spaces or letters around them.
      EXPECT_EQ(expected, "\xff\xfe");
    }
  }
}

TEST_F(CorvanelToolTest, CrossValidateTagAndFeatures) {
  const ToolRun folds = runTool(scratch, {"cross-validate", kReviews, "--folds", "3", "--json"});
  ASSERT_EQ(folds.status, 0) << folds.err;
  const JsonValue report = parseJson(folds.out);
  ASSERT_EQ(items(at(report, "folds")).size(), 3u);
  EXPECT_EQ(number(at(report, "documents")), 12);
  double sum = 0;
  for (const JsonValue& fold : items(at(report, "folds"))) sum += number(at(fold, "accuracy"));
  // The overall accuracy is the mean of the folds' accuracies, not the share of all documents that
  // were right. The two differ for folds of unequal size: 3 of 4 and 1 of 2 give a mean of 0.625,
  // but 4 of 6 is 0.667.
  EXPECT_NEAR(number(at(report, "accuracy")), sum / 3, 1e-12);
  EXPECT_GE(number(at(report, "accuracy_stdev")), 0);

  // From here to the end of the test `text` is this run and hides the helper text(), so that
  // helper can't be called below.
  const ToolRun text = runTool(scratch, {"cross-validate", kReviews, "--folds", "3"});
  ASSERT_EQ(text.status, 0) << text.err;
  // The leading line feed asks for a row that begins with the word, not one that has it somewhere
  // inside.
  EXPECT_NE(text.out.find("\nmean "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\nstdev "), std::string::npos) << text.out;

  // The empty second line must come back as an empty line, so that output lines stay in step with
  // input lines. The full stop is no word and gets no tag.
  const ToolRun tag = runTool(scratch, {"tag"}, "Tony Blair met George Bush in New York.\n\n");
  ASSERT_EQ(tag.status, 0) << tag.err;
  EXPECT_EQ(
      tag.out,
      "Tony Blair/PersonalName met/Verb George Bush/PersonalName in/Preposition New York/PlaceName\n\n");

  const ToolRun features = runTool(scratch, {"features", "--features", "tokens,bigrams"}, "the good movie\n");
  ASSERT_EQ(features.status, 0) << features.err;
  // The single tokens come first, then the pairs. "the" is missing as a token of its own but still
  // takes part in the pair "the-good".
  EXPECT_EQ(features.out, "good\tmovie\tthe-good\tgood-movie\n");
}

// The lines of `text`, without their line feeds.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    // Without a further line feed find gives npos, and min turns that into the end of the text, so
    // an unfinished last line is kept. "a\n\nb" gives "a", "" and "b"; a final line feed adds no
    // empty line after it.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

TEST_F(CorvanelToolTest, TagDocumentsCarryNamesFromLineToLineUpToABlankLine) {
  const std::string named = "Senator Mark Quarvelk spoke at noon.\n";
  const std::string later = "Quarvelk left early.\n";
  const std::string input = named + later + "\n" + later;
  const ToolRun apart = runTool(scratch, {"tag"}, input);
  ASSERT_EQ(apart.status, 0) << apart.err;
  // Tagged line by line, the surname alone counts as a noun, although the line before it gave the
  // full name. This is the behaviour that --documents changes.
  EXPECT_EQ(linesOf(apart.out)[1], "Quarvelk/Noun left/Verb early/Adverb");
  const ToolRun together = runTool(scratch, {"tag", "--documents"}, input);
  ASSERT_EQ(together.status, 0) << together.err;
  // The same sentence appears twice: right after the full name it is tagged as a name, and after
  // the blank line, which ends the document, it is a noun again.
  EXPECT_EQ(linesOf(together.out),
            (std::vector<std::string>{
                "Senator/Noun Mark Quarvelk/PersonalName spoke/Verb at/Preposition noon/Noun",
                "Quarvelk/PersonalName left/Verb early/Adverb", "", "Quarvelk/Noun left/Verb early/Adverb"}));

  // A document longer than the batches of lines that the tool answers at once (8,192 lines),
  // then short documents that the threads share: every later mention is a name, offsets count
  // from the start of each line, and the threads change nothing.
  std::string many = named;
  for (int i = 0; i < 9'000; ++i) many += "It rained.\n";
  many += later;
  // The text already ends in a line feed, so the one added here makes a blank line that closes the
  // document before. Each pass adds 3 lines: 120 in all, for a total of 9,122.
  for (int i = 0; i < 40; ++i) many += "\n" + named + later;
  const std::vector<std::string> inputLines = linesOf(many);
  std::string first;
  for (const std::string threads : {"1", "3"}) {
    const ToolRun run = runTool(scratch, {"tag", "--documents", "--json", "--threads", threads}, many);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    // Blank lines are answered too, so output line k belongs to input line k. The loop below
    // relies on that, hence ASSERT.
    ASSERT_EQ(lines.size(), inputLines.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
      // linesOf removed the line feeds, so one is added back before comparing. The blank and "It
      // rained." lines are passed over, which leaves 41 lines of each of the two kinds to parse.
      if (inputLines[k] + "\n" != later && inputLines[k] + "\n" != named) continue;
      const JsonValue answer = parseJson(lines[k]);
      for (const JsonValue& word : items(at(answer, "words"))) {
        const auto begin = static_cast<std::size_t>(number(at(word, "begin")));
        const auto end = static_cast<std::size_t>(number(at(word, "end")));
        // Offsets counted from the start of the document instead of the line would cut out the
        // wrong text, or lie past the end of the line, for any line but a document's first.
        EXPECT_EQ(inputLines[k].substr(begin, end - begin), text(at(word, "word"))) << lines[k];
      }
      if (inputLines[k] + "\n" == later) {
        EXPECT_NE(lines[k].find(R"({"word": "Quarvelk", "tag": "PersonalName")"), std::string::npos)
            << k << ": " << lines[k];
      }
    }
    // Filled by the one-thread run, which is then compared with itself; the comparison that
    // matters is the second round's, with three threads.
    if (first.empty()) first = run.out;
    EXPECT_EQ(run.out, first) << threads << " threads";
  }
}

TEST_F(CorvanelToolTest, UsageErrorsExitTwoWithOneLine) {
  const std::string model = scratch / "m.model";
  // Gives the cases a real model file, so that a status of 2 comes from the command line and not
  // from a file that can't be read, which gives 1.
  train(model);
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{}, "see 'corvanel --help'"},
      {{"frobnicate"}, "unknown verb 'frobnicate'"},
      {{"train", kReviews}, "--output is required"},
      {{"train", kReviews, "-o", model, "--bogus"}, "'--bogus'"},
      {{"train", kReviews, "-o", model, "--features", "tokens,colour"}, "unknown feature kind \"colour\""},
      {{"train", kReviews, "-o", model, "--format", "csv"}, "--format"},
      {{"predict", model, "-k", "0"}, "see 'corvanel predict --help'"},
      {{"test"}, "see 'corvanel test --help'"},
      {{"test", model, kHeldOut, "--method", "bayes"}, "--method"},
      {{"cross-validate", kReviews, "--folds", "1"}, "--folds"},
      {{"explain", model}, "see 'corvanel explain --help'"},
      {{"merge", model}, "--output is required"},
      {{"features", "x.txt"}, "--features is required"},
  };
  // The order of the tool's checks matters too: x.txt is not made by this test, yet the features
  // case must report the missing option with status 2 before it fails on the file.
  for (const auto& c : cases) {
    const ToolRun run = runTool(scratch, c.args);
    EXPECT_EQ(run.status, 2) << c.args.size();
    EXPECT_EQ(run.out, "");
    // One line feed means a single line of message, so the full help text must not be printed
    // along with it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.rfind("corvanel: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
  }
}

TEST_F(CorvanelToolTest, FailuresExitOneNamingFileAndLine) {
  const std::string model = scratch / "m.model";
  train(model);
  writeFile(scratch / "not.model", "this is not a model\n");
  std::string truncated = readFile(model);
  // Half of a real model still begins as a valid one, so it gets past a check of the file's start,
  // unlike not.model, which is wrong from its first byte.
  truncated.resize(truncated.size() / 2);
  writeFile(scratch / "half.model", truncated);
  const std::string missing = scratch / "missing.txt";
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string says;
  } cases[] = {
      {{"train", "-o", scratch / "x.model"},
       "__label__pos fine\n\n__label__neg\n",
       "(standard input):3: a label without text"},
      {{"train", "-o", scratch / "x.model"},
       "__label__pos fine\nno label here\n",
       "(standard input):2: no label"},
      {{"train", "-o", scratch / "x.model"}, "pos\tfine\nno tab here\n", "(standard input):2: no tab"},
      {{"train", "-o", scratch / "x.model"}, "pos\tfine\n\t text\n", "(standard input):2: an empty label"},
      {{"train", "-o", scratch / "x.model"}, "just words\n", "(standard input):1: neither"},
      {{"train", "-o", scratch / "x.model"}, "\n\n", "no labelled lines"},
      {{"train", missing, "-o", scratch / "x.model"},
       "",
       missing + ": cannot read: No such file or directory"},
      {{"test", scratch / "not.model", kHeldOut}, "", "not.model: not a model file: "},
      {{"predict", scratch / "half.model"}, "text\n", "half.model: not a model file: "},
      {{"info", scratch.path().string()}, "", ": cannot read: Is a directory"},
      {{"explain", model, "--label", "nosuch", "text"}, "", "no label \"nosuch\""},
      {{"cross-validate", "--folds", "5"}, "__label__a x\n__label__b y\n", "cannot make 5 folds"},
  };
  for (const auto& c : cases) {
    const ToolRun run = runTool(scratch, c.args, c.input);
    EXPECT_EQ(run.status, 1) << c.says;
    EXPECT_EQ(run.err.rfind("corvanel: ", 0), 0u) << run.err;
    // The expected texts may begin in the middle of a path, as with "not.model: ", because the
    // scratch folder in front of it is not fixed.
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  // The failing train cases all name this same output, so one look after the loop covers them
  // together.
  EXPECT_FALSE(std::filesystem::exists(scratch / "x.model"));
}

TEST_F(CorvanelToolTest, AFailedWriteLeavesTheOldFileOrNone) {
  const std::string model = scratch / "m.model";
  train(model);
  const std::string before = readFile(model);

  // A bad line after good ones: the old model stays, and no temporary file is left.
  std::string input = readFile(kReviews) + "__label__pos\n";
  // The bad line is the last one, so the tool has read all the good lines before it fails.
  const ToolRun bad = runTool(scratch, {"train", "-o", model}, input);
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(readFile(model), before);
  EXPECT_EQ(namesIn(scratch.path()), std::vector<std::string>{"m.model"});

  // Places that cannot be written: under a file, over a folder, standard output on a full
  // device. No file appears and no temporary file is left.
  writeFile(scratch / "plain", "");
  std::filesystem::create_directory(scratch / "folder");
  // Taken after the obstacles are in place, so the list already holds folder, m.model and plain;
  // anything beyond these at the end was left by a failed run.
  const std::vector<std::string> before2 = namesIn(scratch.path());
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"train", kReviews, "-o", scratch / "plain/m.model"}, "plain/m.model: cannot write: Not a directory"},
      {{"train", kReviews, "-o", scratch / "folder"}, "folder: cannot write: Is a directory"},
      {{"merge", model, model, "-o", scratch / "folder"}, "folder: cannot write: Is a directory"},
      {{"test", model, kHeldOut, "-o", scratch / "plain/report.txt"}, "cannot write: Not a directory"},
      {{"predict", model, kHeldOut, "-o", scratch / "folder"}, "folder: cannot write: Is a directory"},
  };
  for (const auto& c : cases) {
    const ToolRun run = runTool(scratch, c.args);
    EXPECT_EQ(run.status, 1) << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  EXPECT_EQ(namesIn(scratch.path()), before2);
  EXPECT_TRUE(std::filesystem::is_empty(scratch / "folder"));

  // /dev/full opens normally and then refuses what is written with "no space left", so the tool
  // has to notice the failure when it writes or flushes, not when it opens. The single quotes keep
  // paths with spaces in one piece for the shell.
  const std::string full = std::string("'") + CORVANEL_TOOL + "' predict '" + model + "' '" + kHeldOut +
                           "' >/dev/full 2>/dev/null";
  EXPECT_EQ(WEXITSTATUS(std::system(full.c_str())), 1) << "a failed write to standard output is a failure";

  // A folder this user may not write to, where permissions bind (not for root).
  const std::string locked = scratch / "locked";
  std::filesystem::create_directory(locked);
  std::filesystem::permissions(locked,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // Asks the system instead of testing for root by name: root may write despite the mode, and then
  // the check is left out, as the training would succeed.
  if (::access(locked.c_str(), W_OK) != 0) {
    const ToolRun run = runTool(scratch, {"train", kReviews, "-o", locked + "/m.model"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write: Permission denied"), std::string::npos) << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(locked));
  }
}

// A file the tool writes has the mode any new file gets (0666 less the umask), not a temporary
// file's 0600, and replacing a file keeps no temporary beside it.
TEST_F(CorvanelToolTest, AWrittenFileHasTheModeOfANewFile) {
  // The child inherits this mask, and 0666 less 022 is the 0644 expected below. The old mask is
  // put back before the assertions, so a failure there can't leave it changed for later tests.
  const mode_t umask = ::umask(022);
  const std::string model = scratch / "m.model";
  train(model);
  train(model);  // over the first
  ::umask(umask);
  struct stat info {};
  ASSERT_EQ(::stat(model.c_str(), &info), 0);
  // st_mode also holds the file's type; 0777 keeps the permission bits alone.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(namesIn(scratch.path()), std::vector<std::string>{"m.model"});
}

// Keeps this process, and the processes it starts, on one of the cores it may use while it
// lives: a tool started then runs only when the test waits, and is caught wherever it was.
class OneCore {
 public:
  // A process id of 0 means the calling thread, and a child takes over its starter's mask, so the
  // object has to exist before the tool is spawned.
  OneCore() {
    ::sched_getaffinity(0, sizeof before_, &before_);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the lowest core in the saved set rather than core 0, which this process may not be
    // allowed to use, as in a container with limited cores.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &before_)) {
        CPU_SET(cpu, &one);
        break;
      }
    ::sched_setaffinity(0, sizeof one, &one);
  }
  // Not copyable: the destructor of a copy would give back all the cores while the original is
  // still meant to hold the process on one.
  OneCore(const OneCore&) = delete;
  OneCore& operator=(const OneCore&) = delete;
  ~OneCore() { ::sched_setaffinity(0, sizeof before_, &before_); }

 private:
  cpu_set_t before_;
};

// Waits, 30 s at most, for a file whose name starts with `prefix` to be made in `folder`, watched
// by `watch` (inotify, IN_CREATE); whether one was.
bool madeIn(int watch, const std::string& prefix) {
  // The bytes are read as inotify_event structures below, so the buffer must be aligned for that
  // type; a plain char array need not be.
  alignas(inotify_event) char events[4096];
  pollfd ready{watch, POLLIN, 0};
  // A result of 0 is a timeout and -1 an error, and both end the loop. The 30 s are counted for
  // each wait, so events for other names start a new one.
  while (::poll(&ready, 1, 30000) == 1) {
    const ssize_t size = ::read(watch, events, sizeof events);
    for (ssize_t at = 0; at < size;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      // A length of 0 means that no name follows the header, so it is tested before the name is
      // looked at.
      if (event->len > 0 && std::string_view(event->name).starts_with(prefix)) return true;
      // One read can return several events of different sizes, and `len` includes the zero bytes
      // that pad the name. With a 16-byte header and a name padded to 16, the next event starts 32
      // bytes on.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return false;
}

// A signal that ends the tool while it writes removes its temporary file, and the file it was to
// replace stays as it was. The tool is signalled the moment its temporary file is made, and runs
// on the test's one core, so that it is caught wherever it is then: also between making the file
// and knowing to remove it.
TEST_F(CorvanelToolTest, ASignalWhileWritingLeavesNoTemporaryFile) {
  const std::string model = scratch / "m.model";
  train(model);
  const std::string out = scratch / "labels.txt";
  writeFile(out, "old labels\n");
  // The prefix is the output's name between two dots. The leading dot keeps labels.txt itself out
  // of the count, so the old file is not mistaken for a temporary.
  const auto temporaries = [&] {
    std::size_t count = 0;
    for (const std::string& name : namesIn(scratch.path())) count += name.starts_with(".labels.txt.");
    return count;
  };
  // Made after training, which may therefore use all the cores, and before the first spawn, so the
  // tool inherits the single core.
  const OneCore core;
  for (int round = 0; round < 20; ++round) {
    // A new watch for each round, so no event from the round before is still queued and taken for
    // this one's.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Set up before the tool is spawned; a file made before the watch existed would raise no
    // event, and madeIn would wait for nothing.
    ASSERT_GE(::inotify_add_watch(watch, scratch.path().c_str(), IN_CREATE), 0);
    // predict reads its input to the end before it answers; with standard input an open pipe
    // it waits there, its output file begun under a temporary name.
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    // The child must not keep the writing end: a pipe reports end of file only when all its
    // writers are closed.
    posix_spawn_file_actions_addclose(&actions, input[1]);
    std::vector<std::string> args = {CORVANEL_TOOL, "predict", model, "-o", out};
    std::vector<char*> argv;
    // argv holds pointers into the strings of `args`, so `args` must stay alive and unchanged
    // until the spawn; the null pointer added afterwards marks the end of the list.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, and 0 for success, instead of -1 with errno.
    ASSERT_EQ(posix_spawn(&pid, CORVANEL_TOOL, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    // The result is kept and asserted only after the child is killed and reaped and the
    // descriptors are closed, so a round that fails leaves no process waiting. This side's writing
    // end stays open until then, because closing it would let predict finish its input.
    const bool made = madeIn(watch, ".labels.txt.");
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(input[1]);
    ::close(watch);
    ASSERT_TRUE(made) << "round " << round;
    // The process must die of the signal itself. An ordinary exit, even with 143, the 128 + 15 by
    // which shells report SIGTERM, does not pass.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "round " << round;
    ASSERT_EQ(temporaries(), 0u) << "round " << round;
    // ASSERT, so that the first bad round stops the test with the folder as that round left it,
    // instead of nineteen more runs starting from a changed file.
    ASSERT_EQ(readFile(out), "old labels\n") << "round " << round;
  }
}

TEST_F(CorvanelToolTest, HelpForEveryVerbAndVersion) {
  // The verbs are written out by hand, so a new one is covered only once it is added here.
  for (const std::string verb : {"train", "test", "cross-validate", "predict", "explain", "merge", "info",
                                 "tag", "features", "serve"}) {
    const ToolRun run = runTool(scratch, {verb, "--help"});
    EXPECT_EQ(run.status, 0) << verb;
    EXPECT_NE(run.out.find("corvanel " + verb), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Example"), std::string::npos) << verb;
  }
  const ToolRun help = runTool(scratch, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("cross-validate"), std::string::npos);
  const ToolRun version = runTool(scratch, {"--version"});
  EXPECT_EQ(version.status, 0);
  // Compares the whole output, line feed included, with the version compiled into this test, so
  // both programs must be built with the same value.
  EXPECT_EQ(version.out, std::string("corvanel ") + CORVANEL_TOOL_VERSION + "\n");
}

}  // namespace
}  // namespace corvanel::testing
