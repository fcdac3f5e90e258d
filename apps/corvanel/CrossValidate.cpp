// corvanel cross-validate: train and test over K folds of labelled lines.
#include <corvanel/Bayes.h>
#include <corvanel/Model.h>

#include <algorithm>
#include <map>
#include <memory>

#include "Evaluation.h"
#include "Failure.h"
#include "Featurize.h"
#include "Input.h"
#include "LabelledInput.h"
#include "Output.h"
#include "Parallel.h"
#include "Progress.h"
#include "Verbs.h"

namespace corvanel::cli {
namespace {

// Filled by the parser and read once by runCrossValidate. An empty kinds stands for the default
// list. The verb limits folds to 2 through 1000, so the modulo in assignFolds and the K - 1 below
// it are well defined.
struct CrossValidateOptions {
  std::string input;
  Format format = Format::Auto;
  std::vector<std::string> kinds;
  Method method = Method::Multinomial;
  std::size_t folds = 10;
  bool json = false;
  unsigned threads = 0;
  std::optional<std::string> output;
};

// Each document's fold: the documents of each (first) label go to folds 0, 1, ..., K - 1 in
// turn, in input order, so that every fold holds its share of every label whether the input is
// sorted by label or alternates between labels.
std::vector<std::size_t> assignFolds(const std::vector<LabelledDocument>& documents, std::size_t folds) {
  // One running count per first label. The keys are views into the documents' labels, so the map
  // must not outlive them.
  std::map<std::string_view, std::size_t> seen;
  std::vector<std::size_t> fold(documents.size());
  // The count is used before it is raised: with 3 folds, first labels a, a, b, a, a give folds 0,
  // 1, 0, 2, 0. A document needs at least one label here, since front() of an empty list is
  // undefined.
  for (std::size_t i = 0; i < documents.size(); ++i) fold[i] = seen[documents[i].labels.front()]++ % folds;
  return fold;
}

// Scores the documents of one fold by a model trained on all the others.
Evaluation evaluateFold(const std::vector<LabelledDocument>& documents,
                        const std::vector<TokenList>& features, const std::vector<std::size_t>& folds,
                        std::size_t fold, Method method, unsigned threads) {
  // A fresh trainer for each call, so nothing learnt from a held-out document in one fold leaks
  // into the scoring of another.
  Bayes bayes;
  std::vector<TokenList> held;
  std::vector<std::size_t> heldIndex;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    if (folds[i] == fold) {
      // Copied, not moved: the same features serve as training data in the other folds. heldIndex
      // remembers which document each copy came from, so that predictions can be matched with gold
      // labels.
      held.push_back(features[i]);
      heldIndex.push_back(i);
    } else {
      // A document with several labels is trained once under each of them, although only its first
      // label chose its fold.
      for (std::string_view label : documents[i].labels) bayes.train(features[i], label);
    }
  }
  const Model model(bayes);
  // Asks for one prediction a document, so a document with two different gold labels adds a false
  // negative for at least one of them.
  const auto predictions = model.predictMany(held, 1, method, threads);
  Evaluation evaluation;
  for (std::size_t j = 0; j < held.size(); ++j)
    evaluation.add(documents[heldIndex[j]].labels, predictions[j]);
  return evaluation;
}

// Reading, parsing and the fold check come before Output is constructed, so a failure in them ends
// the run before the output is touched.
void runCrossValidate(const CrossValidateOptions& options, const GlobalOptions& global) {
  const InputText input = readInput(options.input);
  const std::vector<LabelledDocument> documents = parseLabelled(input.name, input.bytes, options.format);
  // With K = 10 and labels of 12 and 9 lines, fold 9 gets one document, the tenth of the first
  // label. With two labels of 9 lines it stays empty and the run is refused.
  const std::vector<std::size_t> folds = assignFolds(documents, options.folds);
  // Fold K - 1 is the last to fill: it is empty when no label has K documents.
  if (std::find(folds.begin(), folds.end(), options.folds - 1) == folds.end())
    throw Failure(input.name + ": " + std::to_string(documents.size()) + " labelled lines cannot make " +
                  std::to_string(options.folds) + " folds: no label has " + std::to_string(options.folds) +
                  " lines");
  std::vector<std::string> kinds = options.kinds;
  // The error text is ignored because the default list names only known kinds.
  if (kinds.empty()) {
    std::string error;
    kinds = parseFeatureKinds(kDefaultFeatureKinds, error);
  }
  Output output(options.output);

  std::vector<std::string_view> texts;
  texts.reserve(documents.size());
  for (const LabelledDocument& document : documents) texts.push_back(document.text);
  const unsigned threads = resolveThreads(options.threads);
  Progress progress("cross-validate", documents.size(), "docs", progressWanted(global.quiet));
  // A text's features do not depend on the fold, so they are computed once and shared by the K
  // rounds. Progress counts this step only and is finished before training starts.
  const std::vector<TokenList> features = featurizeAll(texts, kinds, threads, progress);
  progress.finish();

  std::vector<Evaluation> evaluations;
  // Folds run one after another; the threads are used inside a fold, for scoring. The order
  // matters, as the reports number folds by their position in this vector.
  for (std::size_t fold = 0; fold < options.folds; ++fold)
    evaluations.push_back(evaluateFold(documents, features, folds, fold, options.method, threads));
  output.write(options.json ? crossValidationJson(evaluations) : crossValidationText(evaluations));
  output.commit();
}

}  // namespace

void addCrossValidateVerb(CLI::App& app, const GlobalOptions& global) {
  auto options = std::make_shared<CrossValidateOptions>();
  Verb verb(app, "cross-validate", "Train and test over K folds of labelled lines");
  verb.positional("input", "INPUT", options->input, "Labelled lines (default: standard input)", false);
  verb.option("--folds", "K", options->folds, "The number of folds (default 10)", 2, 1000);
  addFeaturesOption(verb, options->kinds, false);
  addMethodOption(verb, options->method);
  addJsonFlag(verb, options->json, "Print one JSON object: the means, their spread and each fold");
  addFormatOption(verb, options->format);
  addThreadsOption(verb, options->threads, "Featurize and score");
  addOutputOption(verb, options->output);
  verb.footer(
      examples({"corvanel cross-validate reviews.txt",
                "corvanel cross-validate --folds 5 --features tokens,bigrams reviews.tsv --json"}) +
      "\nThe lines of each label go to folds 1, 2, ..., K in turn, in input order (a line with several\n"
      "labels goes by its first), so every fold holds its share of each label; each fold is scored\n"
      "by a model trained on the other folds. The spread is the standard deviation over the folds.\n");
  // The callback holds its own reference to the options, which keeps the bound variables alive
  // after this function returns. The global options are held by plain reference and must outlive
  // the callback.
  verb.run([options, &global] { runCrossValidate(*options, global); });
}

}  // namespace corvanel::cli
