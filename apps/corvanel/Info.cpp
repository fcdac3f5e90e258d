// corvanel info: what a model file holds.
#include <corvanel/Bayes.h>
#include <corvanel/Model.h>

#include <filesystem>
#include <memory>

#include "Featurize.h"
#include "Json.h"
#include "ModelFile.h"
#include "Output.h"
#include "Table.h"
#include "Verbs.h"

namespace corvanel::cli {
namespace {

// Filled in by the option parser through the references that addInfoVerb hands out, and read by
// runInfo.
struct InfoOptions {
  std::string model;
  bool json = false;
};

struct LabelFacts {
  std::string label;
  std::int64_t documents;  // train() calls
  std::int64_t features;   // feature occurrences counted under the label
};

// Converts the model to a Bayes once, then looks each label up in it, so the rows keep the order
// of model.labels().
std::vector<LabelFacts> labelFacts(const Model& model) {
  const Bayes bayes = model.toBayes();
  std::vector<LabelFacts> facts;
  for (const std::string& label : model.labels()) {
    // A label without an entry in the frequency table gets 0 features, because end() must not be
    // dereferenced.
    const auto found = bayes.trainFrequencies()->find(label);
    facts.push_back({label, bayes.trainCount(label),
                     found == bayes.trainFrequencies()->end() ? 0 : found->second.total()});
  }
  return facts;
}

// An empty result means that no kinds are recorded: infoText turns it into a note naming the
// default, infoJson prints it as "".
std::string recordedFeatures(const Model& model) {
  const auto found = model.metadata().find(kFeaturesKey);
  return found == model.metadata().end() ? std::string() : found->second;
}

std::string infoText(const std::string& path, std::uintmax_t bytes, const Model& model) {
  const std::string features = recordedFeatures(model);
  Table head({"file", path}, Table::Align::Left);
  head.add({"bytes", std::to_string(bytes)});
  head.add({"features", features.empty() ? "(not recorded: " + std::string(kDefaultFeatureKinds) + " is used)"
                                         : features});
  head.add({"vocabulary", std::to_string(model.vocabularySize()) + " distinct features"});
  head.add({"labels", std::to_string(model.labels().size())});
  // The feature kinds already have a row of their own above, so they are left out here; infoJson
  // gives them in both places.
  for (const auto& [key, value] : model.metadata())
    if (key != kFeaturesKey) head.add({"metadata " + key, value});
  Table labels({"label", "documents", "features"});
  for (const LabelFacts& f : labelFacts(model))
    labels.add({f.label, std::to_string(f.documents), std::to_string(f.features)});
  return head.render() + "\n" + labels.render();
}

// Builds the object by hand: text from the model goes through jsonString, while counts are
// appended bare. A model without labels gives "labels": {}.
std::string infoJson(const std::string& path, std::uintmax_t bytes, const Model& model) {
  std::string out = "{\"file\": " + jsonString(path) + ", \"bytes\": " + std::to_string(bytes) +
                    ", \"features\": " + jsonString(recordedFeatures(model)) +
                    ", \"vocabulary\": " + std::to_string(model.vocabularySize()) + ", \"labels\": {";
  // The comma goes before each entry but the first, so labels a and b give "a": {...}, "b": {...}
  // with none at the end.
  bool first = true;
  for (const LabelFacts& f : labelFacts(model)) {
    out += (first ? "" : ", ") + jsonString(f.label) + ": {\"documents\": " + std::to_string(f.documents) +
           ", \"features\": " + std::to_string(f.features) + "}";
    first = false;
  }
  out += "}, \"metadata\": {";
  // The label loop leaves this false once it has written a label; without the reset the metadata
  // object would then open with a comma.
  first = true;
  for (const auto& [key, value] : model.metadata()) {
    out += (first ? "" : ", ") + jsonString(key) + ": " + jsonString(value);
    first = false;
  }
  return out + "}}\n";
}

void runInfo(const InfoOptions& options) {
  // Reading comes first, so that a missing or malformed file throws Failure before anything is
  // printed.
  const Model model = readModel(options.model);
  std::error_code error;
  const std::uintmax_t bytes = std::filesystem::file_size(options.model, error);
  Output output(std::nullopt);
  output.write(options.json ? infoJson(options.model, bytes, model) : infoText(options.model, bytes, model));
  output.commit();
}

}  // namespace

void addInfoVerb(CLI::App& app, const GlobalOptions&) {
  // The callback below holds its own shared_ptr, so the options live on after this function
  // returns.
  auto options = std::make_shared<InfoOptions>();
  Verb verb(app, "info", "Say what a model file holds: labels, features, vocabulary");
  verb.positional("model", "MODEL", options->model, "The model file", true);
  addJsonFlag(verb, options->json, "Print one JSON object");
  verb.footer(examples({"corvanel info reviews.model", "corvanel info reviews.model --json"}) +
              "\nA label's documents are the lines trained under it; its features, every feature occurrence\n"
              "counted under it.\n");
  verb.run([options] { runInfo(*options); });
}

}  // namespace corvanel::cli
