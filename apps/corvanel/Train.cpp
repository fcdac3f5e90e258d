// corvanel train: labelled lines in, a model file out.
#include <corvanel/Bayes.h>
#include <corvanel/FeaturesVector.h>
#include <corvanel/Model.h>

#include <cstdio>
#include <memory>
#include <span>

#include "Failure.h"
#include "Featurize.h"
#include "LabelledInput.h"
#include "ModelFile.h"
#include "Parallel.h"
#include "Progress.h"
#include "Verbs.h"

namespace corvanel::cli {
namespace {

struct TrainOptions {
  std::string input;
  std::string output;
  Format format = Format::Auto;
  std::vector<std::string> kinds;
  unsigned threads = 0;
  std::optional<std::uint64_t> seed;
};

// Merges every classifier into the first, in rounds of pairwise merges that run in parallel:
// shard i takes in shard i + step, for step 1, 2, 4, ... The counts, and so the model's bytes,
// do not depend on the order of the merges.
void mergeInPairs(std::vector<Bayes>& trained) {
  for (std::size_t step = 1; step < trained.size(); step *= 2) {
    const std::size_t pairs = (trained.size() - step + 2 * step - 1) / (2 * step);
    forEachChunk(pairs, pairs, [&](std::size_t pair, std::size_t, std::size_t) {
      const std::size_t into = pair * 2 * step;
      if (into + step < trained.size()) trained[into].merge(trained[into + step]);
    });
  }
}

// Trains block after block as the input is read, so that no more than a block of it is held.
// Each block's documents are cut into contiguous shards, one a thread, and shard i of every
// block trains classifier i. A classifier's counts are sums, and so are a merge's: the merged
// counts, and the model's bytes, are those of one classifier trained on every document,
// whatever the number of threads.
class ShardedTrainer {
 public:
  ShardedTrainer(const std::vector<std::string>& kinds, unsigned threads)
      : kinds_(kinds), threads_(threads), vectors_(threads) {}

  void train(std::span<const LabelledDocument> documents, Progress& progress, std::size_t bytes) {
    const std::size_t shards = std::min<std::size_t>(threads_, documents.size() / 64 + 1);
    if (trained_.size() < shards) trained_.resize(shards);
    forEachChunk(documents.size(), shards, [&](std::size_t shard, std::size_t begin, std::size_t end) {
      FeaturesVector& vector = vectors_[shard];
      for (std::size_t i = begin; i < end; ++i) {
        vector.appendFeatures(documents[i].text, kinds_);
        for (std::string_view label : documents[i].labels) trained_[shard].train(*vector.features(), label);
        progress.advance(1);
      }
    });
    documents_ += documents.size();
    progress.advance(0, bytes);
  }

  std::size_t documents() const { return documents_; }

  // The classifiers merged into one.
  Bayes merged() {
    if (trained_.empty()) return Bayes();
    mergeInPairs(trained_);
    return std::move(trained_[0]);
  }

 private:
  const std::vector<std::string>& kinds_;
  unsigned threads_;
  std::vector<FeaturesVector> vectors_;  // one a shard, kept so that their buffers are reused
  std::vector<Bayes> trained_;
  std::size_t documents_ = 0;
};

void runTrain(const TrainOptions& options, const GlobalOptions& global) {
  LabelledReader reader(options.input, options.format);
  std::vector<std::string> kinds = options.kinds;
  if (kinds.empty()) {
    std::string error;
    kinds = parseFeatureKinds(kDefaultFeatureKinds, error);
  }

  const bool shown = progressWanted(global.quiet);
  Progress progress("train", Progress::Bytes{reader.size()}, "docs", shown);
  ShardedTrainer trainer(kinds, resolveThreads(options.threads));
  for (auto documents = reader.next(); !documents.empty(); documents = reader.next())
    trainer.train(documents, progress, reader.bytes());
  if (trainer.documents() == 0) throw Failure(reader.name() + ": no labelled lines to train on");
  const Bayes bayes = trainer.merged();
  progress.finish();

  const Model model(bayes, {{std::string(kFeaturesKey), joinFeatureKinds(kinds)}},
                    options.seed.value_or(randomHashSeed()));
  writeModel(options.output, model);
  if (shown)
    std::fprintf(stderr, "corvanel: %s: %zu documents, %zu labels, %zu distinct features (%s)\n",
                 options.output.c_str(), trainer.documents(), model.labels().size(), model.vocabularySize(),
                 joinFeatureKinds(kinds).c_str());
}

}  // namespace

void addTrainVerb(CLI::App& app, const GlobalOptions& global) {
  auto options = std::make_shared<TrainOptions>();
  Verb verb(app, "train", "Train a model on labelled lines and write it to a file");
  verb.positional("input", "INPUT", options->input,
                  "Labelled lines, __label__NAME... TEXT or LABEL<TAB>TEXT (default: standard input)", false);
  verb.option("-o,--output", "MODEL", options->output,
              "The model file to write (replaced only when complete; - for standard output)", true);
  addFeaturesOption(verb, options->kinds, false);
  addFormatOption(verb, options->format);
  addThreadsOption(verb, options->threads, "Train shards");
  verb.option(
      "--seed", "S", options->seed,
      "Hash seed of the model's token table: the same input and seed give the same file byte for byte, on "
      "any number of threads (default: drawn at random; keep a seed from whoever supplies the text)");
  verb.footer(
      examples({"corvanel train reviews.txt -o reviews.model",
                "corvanel train --features tokens,bigrams --threads 4 --seed 7 reviews.tsv -o reviews.model",
                "cat reviews.txt | corvanel train -o reviews.model"}) +
      "\nA line with several labels trains each of them. Blank lines are skipped.\n");
  verb.run([options, &global] { runTrain(*options, global); });
}

}  // namespace corvanel::cli
