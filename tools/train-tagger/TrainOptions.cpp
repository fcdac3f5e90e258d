/*
 * Declares the trainer's command line with CLI11 and ties each option to a field of the caller's
 * TrainOptions. parseTrainOptions sets what all options share, has three helpers register files,
 * word lists and settings, and passes the app to parseCommandLine. Parsing writes straight into
 * the fields, so an option that is not given leaves its field at the value it came with.
 */
#include "TrainOptions.h"

#include <limits>

#include "../common/CommandLine.h"

namespace corvanel::tools {
namespace {

// The promise of equal bytes rests on Random.h for the sentence orders and on joining the threads'
// results by index; a change to either can break it.
constexpr const char* kDescription =
    "Learns the tagger's model (lexical classes and names) from a treebank and its name\n"
    "annotations, with a gazetteer drawn from the word lists given, and writes the model file that\n"
    "the library compiles in. The same inputs and seed give the same bytes.\n";

// In a raw string the backslashes at the line ends stay in the text, as shell continuations; a
// plain literal would splice the lines there. Nothing in this code reads the two environment
// variables, so renaming them here changes only the help.
constexpr const char* kFooter = R"(Example (models/README.md has the command that made models/tagger.bin):
  train-tagger --treebank en_ewt-ud-train.conllu --names en_ewt-ud-train.iob2 \
      --output tagger.bin --dev-treebank en_ewt-ud-dev.conllu --dev-names en_ewt-ud-dev.iob2 \
      --wordnet /usr/share/wordnet --dictionary /usr/share/dict/american-english-huge

Environment: TRAIN_TAGGER_CONFUSIONS=1 prints the commonest dev errors, TRAIN_TAGGER_BEAMS=1 the
dev name figures at beams 1, 2, 3 and 8.)";

// The type names only label the values in the help; they do not check that a file exists.
void addFiles(CLI::App& app, TrainOptions& o) {
  app.add_option("--treebank", o.treebank, "training treebank (CoNLL-U)")->required()->type_name("FILE");
  app.add_option("--names", o.names, "its name annotations (IOB2), matched by sentence id")
      ->required()
      ->type_name("FILE");
  // Not marked as required, because the parser would then refuse a --calibrate-only run that names
  // no output.
  app.add_option("--output", o.output, "the model file to write (required but with --calibrate-only)")
      ->type_name("FILE");
  app.add_option("--dev-treebank", o.devTreebank, "held-out treebank the written model is scored on")
      ->type_name("FILE");
  app.add_option("--dev-names", o.devNames, "its name annotations")->type_name("FILE");
}

// None of these is required: a path left empty leaves its list out, so a run may use any mix of
// them.
void addGazetteer(CLI::App& app, GazetteerSources& g) {
  app.add_option("--wordnet", g.wordnet, "WordNet's dictionary folder (data.noun, index.*, *.exc)")
      ->type_name("DIR");
  app.add_option("--people", g.people, "a person provider's file, or the folder of every locale's")
      ->type_name("FILE|DIR");
  app.add_option("--zones", g.zones, "the time zone database's folder (zone.tab, iso3166.tab)")
      ->type_name("DIR");
  app.add_option("--dictionary", g.dictionary, "a word list, one word a line")->type_name("FILE");
  app.add_option("--cities", g.cities, "JSON array of objects whose \"name\" is a city")->type_name("FILE");
  app.add_option("--brands", g.brands, "JSON array of objects whose \"title\" is a brand")->type_name("FILE");
}

void addSettings(CLI::App& app, TrainOptions& o) {
  app.add_option("--class-epochs", o.classEpochs, "epochs of each class pass");
  app.add_option("--name-epochs", o.nameEpochs, "epochs of the name model");
  app.add_option("--class-prune", o.classPrune, "class rows whose weights all stay below this are left out");
  app.add_option("--name-prune", o.namePrune, "name rows whose weights all stay below this are left out");
  // Has no range check here; trainNameModel raises a value below 1 to 1, so 0 still trains one
  // perceptron.
  app.add_option("--ensemble", o.ensemble, "perceptrons averaged into the name model");
  app.add_option("--class-ensemble", o.classEnsemble, "perceptrons averaged into each class pass");
  app.add_option("--fold-ensemble", o.foldEnsemble, "perceptrons averaged into each fold's class passes");
  app.add_option("--name-beam", o.nameBeam, "beam width while training the name model");
  // The range check's own description would stand in the help's type column.
  app.add_option("--folds", o.folds, "jackknife folds, 2 or more")
      ->check(CLI::Range(2, std::numeric_limits<int>::max()).description(""));
  // The name model's members derive their own seeds from this one, so a single number settles all
  // their orders.
  app.add_option("--seed", o.seed, "seed of the sentence orders");
  app.add_option("--fixed-count", o.fixedCount, "occurrences from which a word may be fixed to one class");
  app.add_option("--fixed-share", o.fixedShare, "share of them in that class that fixes the word");
  // Both bounds of a range are allowed, so 0 passes and keeps no neighbour rows; the upper bound
  // is just the largest int.
  app.add_option("--neighbour-rows", o.neighbourRows,
                 "most frequent training words whose features as a neighbour are kept summed")
      ->check(CLI::Range(0, std::numeric_limits<int>::max()).description(""));
  // At least 2, since holding out the only part would leave nothing to train on.
  app.add_option("--calibration-parts", o.calibrationParts, "parts the documents are cut into to calibrate")
      ->check(CLI::Range(2, 1000).description(""));
  // Starts at 0, unlike the number of parts, because 0 is how calibration is turned off.
  app.add_option("--calibration-runs", o.calibrationRuns,
                 "parts held out in turn to calibrate the confidences (0: none, uncalibrated)")
      ->check(CLI::Range(0, 1000).description(""));
  // A larger value pools more decisions into each knot and so allows fewer knots.
  app.add_option("--classes-per-knot", o.classesPerKnot, "least decisions behind a class calibration knot")
      ->check(CLI::Range(1, 1000000).description(""));
  app.add_option("--names-per-knot", o.namesPerKnot, "least decisions behind a name calibration knot")
      ->check(CLI::Range(1, 1000000).description(""));
  // The match is exact and minds case: "runs" passes, "Runs" is a parse error. A new method needs
  // its word added to this list as well.
  app.add_option("--name-calibration", o.nameCalibration,
                 "logistic: names calibrated by a logistic curve of the margin; runs: as the classes")
      ->check(CLI::IsMember({"logistic", "runs"}).description(""));
  app.add_flag("--carried-calibration", o.carriedCalibration,
               "give the names carried from an earlier mention a map of their own, from the held-out "
               "documents tagged as whole texts");
  app.add_flag("--shortened-as-earlier", o.shortenedAsEarlier,
               "read the names named by the initials or family name of an earlier name as sure as that "
               "name, rather than by a map of their own");
  // After a change to the training code, use a fresh folder, or models trained by the earlier code
  // may be reused.
  app.add_option("--calibration-models", o.calibrationModels,
                 "keep the calibration's models in this folder and reuse them when there, if trained on "
                 "the same sentences, word lists and settings (the trainer's own code is not checked)")
      ->type_name("DIR");
  app.add_flag("--calibrate-only", o.calibrateOnly,
               "stop after the calibration and its figures on the parts held out; write no model");
}

}  // namespace

// The app keeps references to the fields of `options`, and being local it is gone before they can
// dangle. The return value is parseCommandLine's own, passed on unchanged.
std::optional<int> parseTrainOptions(int argc, char** argv, TrainOptions& options) {
  CLI::App app(kDescription, "train-tagger");
  app.footer(kFooter);
  // Must come before the helpers: CLI11 copies these defaults into an option when it is added, and
  // captures the field's value then as the default that the help shows. Options added earlier
  // would show none.
  app.option_defaults()->always_capture_default();
  addFiles(app, options);
  addGazetteer(app, options.gazetteer);
  addSettings(app, options);
  return parseCommandLine(app, argc, argv);
}

}  // namespace corvanel::tools
