// eval-tagger: how well tag() does on a treebank split, from raw text to tagged spans.
//
//   eval-tagger [--min-match R] [--min-classes R] [--min-names R] [--max-calibration-error R]
//               [--skip-missing] [--errors N] [--name-errors N] TREEBANK.conllu NAMES.iob2
//
// Each sentence's "# text =" goes to tag(); reported spans are matched to the gold words by byte
// span. A gold non-punctuation word is matched when a span covers exactly its bytes, or when it
// lies inside a reported name. Printed:
//   - tokenization: the share of gold non-punctuation words matched;
//   - lexical classes: the share of matched words whose class is right (a word inside a reported
//     name is right when its gold class is "Noun");
//   - names: exact-span, exact-type precision, recall and F1 over the sentences that have name
//     annotations matching the treebank's words (a gold name spans its first word's first byte to
//     its last word's last byte);
//   - calibration: the expected calibration error (10 equal bins) of the confidences of the
//     matched words outside reported names (right as above) and of the reported names, with the
//     error that a perfectly calibrated model would show on as many decisions by chance alone;
//     for the names also with the mentions of one name in one document counted as one trial,
//     since they stand or fall together, and how often such a model shows more than the error.
// With --documents, the sentences of each document go to tag() as one text, a sentence a line, so
// that names carry from one sentence to the next as they do in a whole text.
// --errors N prints the first N class errors; --name-errors N the missed and false names of the
// first N annotated sentences.
// Rates are fractions (0.965). Exit status: 0; 1 when a figure is below its --min-*; 2 on a usage
// error or an unreadable file; 77 when a file is absent and --skip-missing is given.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CalibrationError.h"
#include "CommandLine.h"
#include "Corpus.h"
#include "common/Ascii.h"
#include "text/tagger/LexicalClasses.h"
#include "text/tagger/Tagger.h"

namespace {

using corvanel::tagger::textOf;
using corvanel::tools::calibrationError;
using corvanel::tools::chanceCalibrationError;
using corvanel::tools::documentOf;
using corvanel::tools::GoldSentence;
using corvanel::tools::shareOfCalibratedAbove;

struct Options {
  double minMatch = 0, minClasses = 0, minNames = 0, maxCalibrationError = 0;
  bool skipMissing = false;
  bool documents = false;
  bool bins = false;
  long errors = 0;
  long nameErrors = 0;
  std::string treebank, names;
};

struct Counts {
  std::size_t sentences = 0, words = 0, matched = 0, correct = 0;
  std::size_t goldNames = 0, foundNames = 0, rightNames = 0;
  std::size_t nameMisses = 0;  // matched words inside a reported name whose gold class is not Noun
  std::size_t tokens = 0;
  double seconds = 0;
  // (confidence, right) of each matched word outside a reported name, and of each reported name.
  std::vector<std::pair<float, bool>> classConfidence, nameConfidence;
  // The group of each reported name, numbered in the order first met: see nameGroup().
  std::vector<std::size_t> nameGroups;
  std::map<std::string, std::size_t, std::less<>> groupNumbers;
};

struct Span {
  std::size_t begin, end;
  std::string_view tag;
  bool operator==(const Span&) const = default;
};

bool isName(std::string_view tag) {
  return tag == corvanel::tagger::kPersonalName || tag == corvanel::tagger::kPlaceName ||
         tag == corvanel::tagger::kOrganizationName;
}

void printNameError(const GoldSentence& s, const char* what, std::string_view tag, std::string_view words) {
  std::printf("  %s: %s %.*s \"%.*s\"\n", s.id.c_str(), what, static_cast<int>(tag.size()), tag.data(),
              static_cast<int>(words.size()), words.data());
}

// Prints a sentence's missed and false names, each with its words and type.
void printNameErrors(const GoldSentence& s, const std::vector<Span>& want,
                     const std::vector<corvanel::tagger::TaggedSpan>& got) {
  for (const auto& w : want) {
    bool found = false;
    for (const auto& g : got) found |= Span{g.begin, g.end, g.tag} == w;
    if (!found) printNameError(s, "missed", w.tag, textOf(s.text, w));
  }
  for (const auto& g : got) {
    if (!isName(g.tag) || std::find(want.begin(), want.end(), Span{g.begin, g.end, g.tag}) != want.end())
      continue;
    printNameError(s, "false", g.tag, textOf(s.text, g));
  }
}

// The group of a reported name: its document, type and spelling in any case. The mentions of one
// name in one text are tagged alike, and so stand or fall together.
std::size_t nameGroup(Counts& c, const GoldSentence& s, const corvanel::tagger::TaggedSpan& name) {
  std::string key(documentOf(s.id));
  key += '\t';
  key += name.tag;
  key += '\t';
  for (const char b : textOf(s.text, name)) key += corvanel::ascii::toLower(b);
  return c.groupNumbers.try_emplace(std::move(key), c.groupNumbers.size()).first->second;
}

void score(const GoldSentence& s, const std::vector<corvanel::tagger::TaggedSpan>& got, Counts& c,
           long& errorsLeft, long& nameErrorsLeft) {
  for (std::size_t i = 0; i < s.words.size(); ++i) {
    const auto gold = corvanel::tagger::lexicalClassOf(s.upos[i]);
    if (gold.empty()) continue;
    ++c.words;
    if (s.begin[i] == GoldSentence::kNotFound) continue;
    const corvanel::tagger::TaggedSpan* hit = nullptr;
    bool inName = false;
    for (const auto& g : got) {
      if (g.begin == s.begin[i] && g.end == s.end[i]) hit = &g;
      if (isName(g.tag) && g.begin <= s.begin[i] && s.end[i] <= g.end) {
        inName = true;
        hit = &g;
      }
      if (hit) break;
    }
    if (!hit) continue;
    ++c.matched;
    const bool right = inName ? gold == "Noun" : hit->tag == gold;
    c.correct += right;
    if (!inName) c.classConfidence.emplace_back(hit->confidence, right);
    c.nameMisses += inName && !right;
    if (!right && errorsLeft > 0) {
      --errorsLeft;
      std::printf("  %s: \"%s\" is %s, tagged %.*s\n", s.id.c_str(), s.words[i].c_str(),
                  std::string(gold).c_str(), static_cast<int>(hit->tag.size()), hit->tag.data());
    }
  }
  if (s.names.empty()) return;
  std::vector<Span> want;
  for (const auto& n : corvanel::tools::namesOf(s.names)) {
    if (s.begin[n.first] == GoldSentence::kNotFound || s.end[n.last] == GoldSentence::kNotFound) continue;
    want.push_back({s.begin[n.first], s.end[n.last], corvanel::tagger::nameTagOf(n.type)});
  }
  c.goldNames += want.size();
  for (const auto& g : got) {
    if (!isName(g.tag)) continue;
    ++c.foundNames;
    const bool right = std::find(want.begin(), want.end(), Span{g.begin, g.end, g.tag}) != want.end();
    c.rightNames += right;
    c.nameConfidence.emplace_back(g.confidence, right);
    c.nameGroups.push_back(nameGroup(c, s, g));
  }
  if (nameErrorsLeft > 0) {
    --nameErrorsLeft;
    printNameErrors(s, want, got);
  }
}

// Reads the command line into `o`; the status to exit with when the tool stops there.
std::optional<int> parseOptions(int argc, char** argv, Options& o) {
  CLI::App app(
      "How well tag() does on a treebank split, from raw text to tagged spans: tokenization, lexical\n"
      "classes and names (exact span and type), with the speed of tag().\n",
      "eval-tagger");
  app.footer(
      "Rates are fractions (0.965). Exit status: 0; 1 when a figure is below its --min-*; 2 on a\n"
      "usage error or an unreadable file; 77 when a file is absent and --skip-missing is given.\n\n"
      "Example:\n"
      "  eval-tagger --min-names 0.745 en_ewt-ud-dev.conllu en_ewt-ud-dev.iob2");
  app.add_option("--min-match", o.minMatch, "fail below this share of gold words matched")->type_name("R");
  app.add_option("--min-classes", o.minClasses, "fail below this share of right classes")->type_name("R");
  app.add_option("--min-names", o.minNames, "fail below this name F1")->type_name("R");
  app.add_option("--max-calibration-error", o.maxCalibrationError,
                 "fail above this calibration error, of classes or of names (0: no check)")
      ->type_name("R");
  app.add_flag("--documents", o.documents,
               "tag each document's sentences as one text, one sentence a line, rather than one by one");
  app.add_flag("--bins", o.bins, "print the calibration's bins: count, mean confidence, share right");
  app.add_flag("--skip-missing", o.skipMissing, "exit 77 when a file is absent");
  app.add_option("--errors", o.errors, "print the first N class errors")->type_name("N");
  app.add_option("--name-errors", o.nameErrors, "print the name errors of the first N annotated sentences")
      ->type_name("N");
  app.add_option("treebank", o.treebank, "the treebank split (CoNLL-U)")->required()->type_name("TREEBANK");
  app.add_option("names", o.names, "its name annotations (IOB2)")->required()->type_name("NAMES");
  return corvanel::tools::parseCommandLine(app, argc, argv);
}

// Prints what chance gives the names with the mentions of a name in a document as one trial, and
// how often a calibrated model shows more than the names' error, and more than `most` if given.
void printGroupedChance(const Counts& c, double nameError, double most) {
  const auto above = [&c](double error) {
    return 100 * shareOfCalibratedAbove(c.nameConfidence, c.nameGroups, error);
  };
  std::printf(
      "  the mentions of a name in a document as one trial (%zu such names): names %.4f by chance; "
      "a calibrated model shows more than %.4f in %.0f%% of draws",
      c.groupNumbers.size(), chanceCalibrationError(c.nameConfidence, c.nameGroups), nameError,
      above(nameError));
  if (most > 0) std::printf(", more than %.4f in %.0f%%", most, above(most));
  std::printf("\n");
}

double rate(std::size_t part, std::size_t whole) { return whole ? double(part) / double(whole) : 0.0; }

// Prints, for each bin of confidence that holds any, how many pairs it holds, their mean
// confidence and the share of them right.
void printBins(const char* what, const std::vector<std::pair<float, bool>>& pairs) {
  constexpr std::size_t kBins = 10;
  double confidence[kBins] = {}, right[kBins] = {}, count[kBins] = {};
  for (const auto& [p, ok] : pairs) {
    const auto b = std::min(kBins - 1, static_cast<std::size_t>(std::max(0.0f, p) * float(kBins)));
    confidence[b] += p;
    right[b] += ok;
    ++count[b];
  }
  for (std::size_t b = 0; b < kBins; ++b)
    if (count[b] > 0)
      std::printf("  %s [%.1f, %.1f): %6.0f, mean confidence %.4f, right %.4f\n", what, 0.1 * double(b),
                  0.1 * double(b + 1), count[b], confidence[b] / count[b], right[b] / count[b]);
}

double meanConfidence(const std::vector<std::pair<float, bool>>& pairs) {
  double sum = 0;
  for (const auto& pair : pairs) sum += pair.first;
  return pairs.empty() ? 0 : sum / double(pairs.size());
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (const auto status = parseOptions(argc, argv, o)) return *status;
  if (o.skipMissing && (!std::filesystem::exists(o.treebank) || !std::filesystem::exists(o.names))) {
    std::printf("eval-tagger: corpora absent, skipped\n");
    return 77;
  }
  auto sentences = corvanel::tools::readTreebank(o.treebank);
  if (!sentences || !corvanel::tools::attachNames(*sentences, o.names)) {
    std::fprintf(stderr, "eval-tagger: cannot read %s or %s\n", o.treebank.c_str(), o.names.c_str());
    return 2;
  }
  if (!corvanel::tagger::modelLoaded()) {
    std::fprintf(stderr, "eval-tagger: the compiled-in model does not load\n");
    return 1;
  }
  Counts c;
  long errorsLeft = o.errors, nameErrorsLeft = o.nameErrors;
  for (std::size_t first = 0, end; first < sentences->size(); first = end) {
    // One sentence, or the sentences of one document: consecutive, with the same id but for the
    // sentence number after the last '-'.
    end = first + 1;
    while (o.documents && end < sentences->size() &&
           documentOf((*sentences)[end].id) == documentOf((*sentences)[first].id))
      ++end;
    const auto part = std::span(*sentences).subspan(first, end - first);
    std::string text;
    std::vector<std::size_t> offsets;
    for (const auto& s : part) {
      offsets.push_back(text.size());
      text += s.text;
      text += '\n';
    }
    const auto start = std::chrono::steady_clock::now();
    const auto got = corvanel::tagger::tag(text);
    c.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto span = got.begin();
    for (std::size_t k = 0; k < part.size(); ++k) {
      std::vector<corvanel::tagger::TaggedSpan> own;
      for (; span != got.end() && span->begin < offsets[k] + part[k].text.size(); ++span)
        own.push_back({span->begin - offsets[k], span->end - offsets[k], span->tag, span->confidence});
      ++c.sentences;
      c.tokens += part[k].words.size();
      score(part[k], own, c, errorsLeft, nameErrorsLeft);
    }
  }
  const double match = rate(c.matched, c.words), classes = rate(c.correct, c.matched);
  const double p = rate(c.rightNames, c.foundNames), r = rate(c.rightNames, c.goldNames);
  const double f1 = p + r > 0 ? 2 * p * r / (p + r) : 0;
  std::printf("sentences: %zu, gold non-punctuation words: %zu\n", c.sentences, c.words);
  std::printf("tokenization: %.4f (%zu matched)\n", match, c.matched);
  std::printf("lexical classes: %.4f (%zu of %zu matched words right; %zu wrong for lying inside a name)\n",
              classes, c.correct, c.matched, c.nameMisses);
  std::printf("names: P %.4f R %.4f F1 %.4f (%zu right, %zu found, %zu gold)\n", p, r, f1, c.rightNames,
              c.foundNames, c.goldNames);
  const double classError = calibrationError(c.classConfidence),
               nameError = calibrationError(c.nameConfidence);
  std::printf(
      "calibration (ECE, 10 bins): classes %.4f (mean confidence %.4f over %zu words outside names), "
      "names %.4f (mean confidence %.4f over %zu names)\n",
      classError, meanConfidence(c.classConfidence), c.classConfidence.size(), nameError,
      meanConfidence(c.nameConfidence), c.nameConfidence.size());
  std::printf("calibration error of a calibrated model by chance alone: classes %.4f, names %.4f\n",
              chanceCalibrationError(c.classConfidence), chanceCalibrationError(c.nameConfidence));
  printGroupedChance(c, nameError, o.maxCalibrationError);
  if (o.bins) {
    printBins("classes", c.classConfidence);
    printBins("names", c.nameConfidence);
  }
  std::printf(o.documents ? "speed: %.0f gold tokens/s in tag(), document by document\n"
                          : "speed: %.0f gold tokens/s in tag(), sentence by sentence\n",
              c.seconds > 0 ? double(c.tokens) / c.seconds : 0);
  bool ok = true;
  if (match < o.minMatch) ok = false, std::printf("FAIL: tokenization below %.4f\n", o.minMatch);
  if (classes < o.minClasses) ok = false, std::printf("FAIL: lexical classes below %.4f\n", o.minClasses);
  if (f1 < o.minNames) ok = false, std::printf("FAIL: name F1 below %.4f\n", o.minNames);
  if (o.maxCalibrationError > 0 && std::max(classError, nameError) > o.maxCalibrationError)
    ok = false, std::printf("FAIL: calibration error above %.4f\n", o.maxCalibrationError);
  return ok ? 0 : 1;
}
