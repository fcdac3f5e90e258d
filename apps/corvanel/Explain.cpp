// corvanel explain: the features that moved a text's score most.
#include <corvanel/Model.h>

#include <cmath>
#include <memory>

#include "Failure.h"
#include "Featurize.h"
#include "Json.h"
#include "ModelFile.h"
#include "Output.h"
#include "Table.h"
#include "Verbs.h"

namespace corvanel::cli {
namespace {

// Without a label the model's best one is explained. The verb keeps top between 1 and 1000000.
struct ExplainOptions {
  std::string model;
  std::vector<std::string> words;
  std::optional<std::string> label;
  std::size_t top = 10;
  Method method = Method::Multinomial;
  bool json = false;
};

// Adds an explicit plus for zero and above; a negative number already brings its own sign.
std::string signedWeight(float weight) {
  const std::string text = fixed(weight);
  return weight >= 0 ? "+" + text : text;
}

std::string explanationText(std::string_view label, float score,
                            const std::vector<Contribution>& contributions) {
  std::string out = "label " + std::string(label);
  out += "  score " + jsonNumber(score) + "\n";
  if (contributions.empty()) return out + "(no feature of the text is in the model)\n";
  // An empty feature is a legitimate one, so it gets a visible name in the table; the JSON form
  // keeps it as an empty string.
  Table table({"feature", "weight"});
  for (const Contribution& c : contributions)
    table.add({c.token.empty() ? "(empty)" : c.token, signedWeight(c.weight)});
  return out + "\n" + table.render();
}

std::string explanationJson(std::string_view label, float score,
                            const std::vector<Contribution>& contributions) {
  std::string out =
      "{\"label\": " + jsonString(label) + ", \"score\": " + jsonNumber(score) + ", \"features\": [";
  for (std::size_t i = 0; i < contributions.size(); ++i)
    out += (i ? ", " : "") + std::string("{\"feature\": ") + jsonString(contributions[i].token) +
           ", \"weight\": " + jsonNumber(contributions[i].weight) + "}";
  return out + "]}\n";
}

void runExplain(const ExplainOptions& options) {
  const Model model = readModel(options.model);
  std::string text;
  // The separator depends on the text so far, so there is no leading space: the arguments "a dull"
  // and "film" become "a dull film".
  for (const std::string& word : options.words) text += (text.empty() ? "" : " ") + word;
  // The kinds come from the model, not from an option, so that the text is split into the same
  // sort of features the model was trained on.
  const TokenList features = featurize(text, featureKindsOf(model, options.model));

  // One table serves two purposes: checking that a label given by the user exists, and supplying
  // the score printed beside the label.
  const ScoreTable scores = model.score(features, options.method);
  std::string label;
  if (options.label) {
    label = *options.label;
    if (!scores.contains(label)) throw Failure(options.model + ": no label \"" + label + "\" in the model");
  } else {
    // Uses the same features and method as the score table, so the label chosen here is consistent
    // with the score looked up below. An empty result is rejected before front() is called on it.
    const auto best = model.predict(features, 1, options.method);
    if (best.empty()) throw Failure(options.model + ": the model holds no label");
    label = best.front().label;
  }
  const float score = scores.at(label);
  std::vector<Contribution> contributions = model.explain(features, label, options.method);
  // Cutting the tail keeps the heaviest features only because explain returns them heaviest first.
  // The size test matters: resize on a shorter list would pad it with blank contributions.
  if (contributions.size() > options.top) contributions.resize(options.top);

  // This verb has no output option, hence no path. It is constructed once the answer is complete,
  // after the checks that may throw.
  Output output(std::nullopt);
  output.write(options.json ? explanationJson(label, score, contributions)
                            : explanationText(label, score, contributions));
  output.commit();
}

}  // namespace

void addExplainVerb(CLI::App& app, const GlobalOptions&) {
  auto options = std::make_shared<ExplainOptions>();
  Verb verb(app, "explain", "Show the features of a text that argue most for or against a label");
  verb.positional("model", "MODEL", options->model, "The model file", true);
  verb.positional("text", "TEXT", options->words, "The text (several arguments are joined by spaces)");
  verb.option("--label", "L", options->label, "The label to explain (default: the best one)");
  verb.option("--top", "N", options->top, "Show the N heaviest features (default 10)", 1, 1000000);
  addMethodOption(verb, options->method);
  addJsonFlag(verb, options->json, "Print one JSON object");
  verb.footer(examples({"corvanel explain reviews.model 'a wonderful, moving film'",
                        "corvanel explain reviews.model --label neg --top 5 a dull film"}) +
              "\nA positive weight argues for the label, a negative one against it; heaviest first. For the\n"
              "multinomial method a weight is the feature's occurrences times how much likelier it is under\n"
              "the label than under the others (in log probability).\n");
  // Capturing the shared pointer by value keeps the options alive until the verb runs. The global
  // options go unused here.
  verb.run([options] { runExplain(*options); });
}

}  // namespace corvanel::cli
