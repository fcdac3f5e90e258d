// corvanel test: a model's scores on labelled lines.
#include <corvanel/Model.h>

#include <memory>

#include "Evaluation.h"
#include "Featurize.h"
#include "Input.h"
#include "LabelledInput.h"
#include "ModelFile.h"
#include "Output.h"
#include "Parallel.h"
#include "Progress.h"
#include "Verbs.h"

namespace corvanel::cli {
namespace {

// `k` sets how many labels are predicted for each document before they are compared with its own;
// zero threads is resolved to one a core.
struct TestOptions {
  std::string model;
  std::string input;
  Format format = Format::Auto;
  Method method = Method::Multinomial;
  std::size_t k = 1;
  bool json = false;
  unsigned threads = 0;
  std::optional<std::string> output;
};

// The model is read first, because the feature kinds used on the test documents come from it.
// Documents are then handled batch by batch, and only the running Evaluation is carried from one
// batch to the next.
void runTest(const TestOptions& options, const GlobalOptions& global) {
  const Model model = readModel(options.model);
  const std::vector<std::string> kinds = featureKindsOf(model, options.model);
  LabelledReader reader(options.input, options.format);
  Output output(options.output);

  const unsigned threads = resolveThreads(options.threads);
  Progress progress("test", Progress::Bytes{reader.size()}, "docs", progressWanted(global.quiet));
  Evaluation evaluation;
  std::vector<std::string_view> texts;
  // An empty batch marks the end of the input. The views in `texts` are rebuilt each time because
  // they refer to the batch in hand, while the vector's storage is reused.
  for (auto documents = reader.next(); !documents.empty(); documents = reader.next()) {
    texts.clear();
    for (const LabelledDocument& document : documents) texts.push_back(document.text);
    const auto predictions = predictAll(model, texts, kinds, options.k, options.method, threads, progress);
    // Labels and predictions are paired by index, so this relies on predictAll giving one list for
    // each text, in the same order.
    for (std::size_t i = 0; i < documents.size(); ++i) evaluation.add(documents[i].labels, predictions[i]);
    progress.advance(0, reader.bytes());
  }
  // Joins the drawing thread and clears its line before the report is written, so the two do not
  // mix on a terminal.
  progress.finish();

  output.write(options.json ? reportJson(evaluation) : reportText(evaluation));
  // Comes last, so that an exception while reading or scoring leaves an existing output file
  // untouched.
  output.commit();
}

}  // namespace

void addTestVerb(CLI::App& app, const GlobalOptions& global) {
  auto options = std::make_shared<TestOptions>();
  Verb verb(app, "test", "Score a model on labelled lines: accuracy, precision, recall, F1");
  verb.positional("model", "MODEL", options->model, "The model file", true);
  verb.positional("input", "INPUT", options->input, "Labelled lines (default: standard input)", false);
  addMethodOption(verb, options->method);
  verb.option("-k", "K", options->k, "Count a label as predicted when it is among the K best (default 1)", 1,
              1000000);
  addJsonFlag(verb, options->json, "Print one JSON object");
  addFormatOption(verb, options->format);
  addThreadsOption(verb, options->threads, "Featurize and score");
  addOutputOption(verb, options->output);
  verb.footer(examples({"corvanel test reviews.model held-out.txt",
                        "corvanel test reviews.model held-out.tsv --json"}) +
              "\nAccuracy is the share of documents whose best label is one of theirs. The documents are\n"
              "featurized with the kinds the model was trained on.\n");
  // The callback shares ownership of the options, which must still exist when it runs after this
  // function has returned.
  verb.run([options, &global] { runTest(*options, global); });
}

}  // namespace corvanel::cli
