// corvanel predict: each line's best labels.
#include <corvanel/Model.h>

#include <map>
#include <memory>

#include "Featurize.h"
#include "Json.h"
#include "LabelledInput.h"
#include "Lines.h"
#include "ModelFile.h"
#include "Output.h"
#include "Parallel.h"
#include "Progress.h"
#include "Verbs.h"

namespace corvanel::cli {
namespace {

// The initial values are what runPredict works with when an option is not given: one label a line,
// plain text, no threshold. Zero threads is turned into a real count by resolveThreads, and an
// absent output means standard output.
struct PredictOptions {
  std::string model;
  std::string input;
  std::size_t k = 1;
  bool probabilities = false;
  std::optional<float> threshold;
  Method method = Method::Multinomial;
  bool json = false;
  unsigned threads = 0;
  std::optional<std::string> output;
  Format format = Format::Auto;
};

// The text of a line: after the first tab in tsv, else without leading __label__ words.
std::string_view textOf(std::string_view line, Format format) {
  // Auto and FastText take the same path here; only Tsv looks for a tab. In tsv "pos<tab>good
  // film" gives "good film", and a line without a tab is taken whole as text. The tsv result is a
  // view into `line`, so nothing is copied but the line must outlive it.
  if (format != Format::Tsv) return withoutFastTextLabels(line);
  const std::size_t tab = line.find('\t');
  return tab == std::string_view::npos ? line : line.substr(tab + 1);
}

// An empty list still gives a bare line feed, which keeps output lines matched one to one with
// input lines. Labels and scores share the tab as separator, so two predictions with scores make
// four columns: label, score, label, score.
std::string textLine(const std::vector<Prediction>& predictions, bool probabilities) {
  std::string line;
  for (const Prediction& p : predictions) {
    if (!line.empty()) line += '\t';
    line += p.label;
    if (probabilities) line += '\t' + jsonNumber(p.score);
  }
  return line + '\n';
}

// Scores are written whether or not --prob was given. An empty list gives {"labels": []}, so each
// input line still has its object.
std::string jsonLine(const std::vector<Prediction>& predictions) {
  std::string line = "{\"labels\": [";
  for (std::size_t i = 0; i < predictions.size(); ++i)
    line += (i ? ", " : "") + std::string("{\"label\": ") + jsonString(predictions[i].label) +
            ", \"score\": " + jsonNumber(predictions[i].score) + "}";
  return line + "]}\n";
}

void runPredict(const PredictOptions& options, const GlobalOptions& global) {
  const Model model = readModel(options.model);
  const std::vector<std::string> kinds = featureKindsOf(model, options.model);
  const unsigned threads = resolveThreads(options.threads);
  Output output(options.output);
  answerLines(options.input, output, global.quiet, "predict", [&](std::span<const std::string_view> lines) {
    std::vector<std::string_view> texts(lines.begin(), lines.end());
    for (std::string_view& text : texts) text = textOf(text, options.format);
    // predictAll needs a Progress to report to; this one is disabled, so it starts no drawing
    // thread and writes nothing to standard error.
    Progress silent("", 0, "", false);
    auto predictions = predictAll(model, texts, kinds, options.k, options.method, threads, silent);
    std::string out;
    for (auto& list : predictions) {
      // The threshold is applied to the K best labels already chosen, so it can only shorten a
      // list, never bring in further labels. Written as a negated >=, the test also drops a score
      // that is NaN, which a plain < would keep.
      if (options.threshold)
        std::erase_if(list, [&](const Prediction& p) { return !(p.score >= *options.threshold); });
      out += options.json ? jsonLine(list) : textLine(list, options.probabilities);
    }
    return out;
  });
  // Reached only when no line failed: an exception before this leaves a file named by --output as
  // it was.
  output.commit();
}

}  // namespace

void addPredictVerb(CLI::App& app, const GlobalOptions& global) {
  // Shared ownership keeps the options alive after this function returns: the verb's callback
  // holds a copy of the pointer and reads the parsed values later. `global` is held by reference,
  // so it must outlive the callback.
  auto options = std::make_shared<PredictOptions>();
  Verb verb(app, "predict", "Print the best labels of each line of text");
  verb.positional("model", "MODEL", options->model, "The model file", true);
  verb.positional("input", "INPUT", options->input,
                  "Lines of text, one document a line (default: standard input)", false);
  verb.option("-k", "K", options->k, "Print the K best labels, best first (default 1)", 1, 1000000);
  verb.flag("--prob", options->probabilities, "Print each label's score after it");
  verb.option("--threshold", "P", options->threshold, "Print only labels scoring at least P");
  addMethodOption(verb, options->method);
  addJsonFlag(verb, options->json,
              "Print one JSON object a line: {\"labels\": [{\"label\": L, \"score\": S}]}");
  verb.choice(
      "--format", "F", options->format,
      {{"text", Format::Auto}, {"fasttext", Format::FastText}, {"tsv", Format::Tsv}},
      "text or fasttext (the default: leading __label__ words are skipped), or tsv (the text after the "
      "first tab)");
  addThreadsOption(verb, options->threads, "Featurize and score");
  addOutputOption(verb, options->output);
  verb.footer(examples({"corvanel predict reviews.model new.txt",
                        "corvanel predict reviews.model -k 2 --prob new.txt",
                        "echo 'a wonderful film' | corvanel predict reviews.model --json"}) +
              "\nEach input line gives one output line, in order: the labels (and scores) parted by tabs; a\n"
              "line with no label above the threshold gives an empty line. Leading __label__ words of a\n"
              "line are skipped, so a labelled file predicts too. With the multinomial method the scores\n"
              "are probabilities that sum to 1 over all labels.\n");
  verb.run([options, &global] { runPredict(*options, global); });
}

}  // namespace corvanel::cli
