// corvanel merge: model files added together.
#include <corvanel/Bayes.h>
#include <corvanel/Model.h>

#include <memory>

#include "Failure.h"
#include "ModelFile.h"
#include "Verbs.h"

namespace corvanel::cli {
namespace {

struct MergeOptions {
  std::vector<std::string> inputs;
  std::string output;
  std::optional<std::uint64_t> seed;
};

// A model that records no kinds gives "", so two such models merge, but one of them does not merge
// with a model that names its kinds. The strings are compared as written: the same kinds in
// another order count as different.
std::string recordedFeatures(const Model& model) {
  const auto found = model.metadata().find(kFeaturesKey);
  return found == model.metadata().end() ? std::string() : found->second;
}

// Adds the models one at a time and writes only after the last is read, which is what lets the
// output be one of the inputs; a Failure on the way leaves the output untouched.
void runMerge(const MergeOptions& options) {
  Bayes merged;
  Metadata metadata;
  std::string features;
  for (std::size_t i = 0; i < options.inputs.size(); ++i) {
    const std::string& path = options.inputs[i];
    const Model model = readModel(path);
    if (i == 0) {
      // The merged model carries the first input's metadata; that of later inputs is not consulted
      // beyond the feature kinds.
      metadata = model.metadata();
      features = recordedFeatures(model);
    } else if (recordedFeatures(model) != features) {
      throw Failure(path + ": trained on features \"" + recordedFeatures(model) + "\", " + options.inputs[0] +
                    " on \"" + features + "\": models of different features do not merge");
    }
    merged.merge(model.toBayes());
  }
  // Without --seed the hash seed is random, so repeated merges need not give the same bytes.
  writeModel(options.output, Model(merged, metadata, options.seed.value_or(randomHashSeed())));
}

}  // namespace

void addMergeVerb(CLI::App& app, const GlobalOptions&) {
  auto options = std::make_shared<MergeOptions>();
  Verb verb(app, "merge", "Add model files together, as if one model were trained on all their input");
  verb.positional("models", "MODEL...", options->inputs, "The model files to add");
  verb.option("-o,--output", "MODEL", options->output,
              "The model file to write (replaced only when complete; - for standard output)", true);
  verb.option("--seed", "S", options->seed,
              "Hash seed, as for train: the same counts and seed give the same bytes");
  verb.footer(examples({"corvanel merge part1.model part2.model -o all.model"}) +
              "\nThe models must record the same feature kinds. The output may be one of the inputs.\n");
  verb.run([options] { runMerge(*options); });
}

}  // namespace corvanel::cli
