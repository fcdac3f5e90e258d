// corvanel features: each line's features, as a model of those kinds would see them.
#include <memory>

#include "Featurize.h"
#include "Json.h"
#include "Lines.h"
#include "Output.h"
#include "Parallel.h"
#include "Progress.h"
#include "Verbs.h"

namespace corvanel::cli {
namespace {

// Unlike in cross-validate, an empty kinds is not replaced by a default before use.
struct FeaturesOptions {
  std::string input;
  std::vector<std::string> kinds;
  bool json = false;
  unsigned threads = 0;
  std::optional<std::string> output;
};

// Ends with one line feed in both forms, even for an empty feature list, so output lines stay
// matched with input lines.
std::string featuresLine(const TokenList& features, bool json) {
  std::string out;
  if (json) {
    out = "{\"features\": [";
    for (std::size_t i = 0; i < features.size(); ++i) out += (i ? ", " : "") + jsonString(features[i]);
    return out + "]}\n";
  }
  for (std::size_t i = 0; i < features.size(); ++i) out += (i ? "\t" : "") + features[i];
  return out + "\n";
}

void runFeatures(const FeaturesOptions& options, const GlobalOptions& global) {
  const unsigned threads = resolveThreads(options.threads);
  Output output(options.output);
  // The callback receives a batch of lines and returns the text for that batch, so the whole input
  // need not be answered in one piece.
  answerLines(options.input, output, global.quiet, "features", [&](std::span<const std::string_view> lines) {
    // featurizeAll requires a Progress, but this one is switched off: the quiet flag and the
    // verb's name go to answerLines instead, and a display per batch would restart with each call.
    Progress silent("", 0, "", false);
    std::string out;
    for (const TokenList& features : featurizeAll(lines, options.kinds, threads, silent))
      out += featuresLine(features, options.json);
    return out;
  });
  // Reached only when answerLines returns normally; an exception skips the commit.
  output.commit();
}

}  // namespace

void addFeaturesVerb(CLI::App& app, const GlobalOptions& global) {
  auto options = std::make_shared<FeaturesOptions>();
  Verb verb(app, "features", "Print the features of each line for the given kinds");
  verb.positional("input", "INPUT", options->input, "Lines of text (default: standard input)", false);
  addFeaturesOption(verb, options->kinds, true);
  addJsonFlag(verb, options->json, "Print one JSON object a line: {\"features\": [F, ...]}");
  addThreadsOption(verb, options->threads, "Featurize");
  addOutputOption(verb, options->output);
  verb.footer(
      examples({"echo 'a wonderful, moving film' | corvanel features --features tokens,bigrams"}) +
      "\nOne output line a line: the features parted by tabs, in the order of the kinds. A feature may be\n"
      "empty (\"tokens\" of a text without letters) or hold spaces (a name of several words in \"pos\").\n");
  // The options are shared with the callback and so survive this function; global is captured by
  // reference and must still exist when the verb runs.
  verb.run([options, &global] { runFeatures(*options, global); });
}

}  // namespace corvanel::cli
