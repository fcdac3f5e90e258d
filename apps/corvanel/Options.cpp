/*
 * Declares the options that verbs have in common, so that their names, accepted values and help
 * text stay the same from verb to verb. Each function ties an option to a variable of the caller,
 * which must still exist when the command line is parsed.
 */
#include "Options.h"

#include "Featurize.h"

namespace corvanel::cli {

void addMethodOption(Verb& verb, Method& method) {
  verb.choice("--method", "M", method,
              {{"multinomial", Method::Multinomial},
               {"naive-bayes", Method::NaiveBayes},
               {"robinson", Method::Robinson}},
              "How to score: multinomial (posterior probabilities, the default), naive-bayes or robinson");
}

// Format::Auto has no name on the command line; it is what the caller's variable should hold
// beforehand for detection to take place.
void addFormatOption(Verb& verb, Format& format) {
  verb.choice(
      "--format", "F", format, {{"fasttext", Format::FastText}, {"tsv", Format::Tsv}},
      "Labelled lines as fasttext (__label__NAME... TEXT) or tsv (LABEL<TAB>TEXT); told apart from the "
      "first line by default");
}

void addFeaturesOption(Verb& verb, std::vector<std::string>& kinds, bool required) {
  verb.option(
      "--features", "KINDS",
      [&kinds](const std::string& list) {
        // The list is parsed while options are read, and the error text is returned to the option
        // parser instead of being thrown.
        std::string error;
        kinds = parseFeatureKinds(list, error);
        return error;
      },
      required ? "Comma-separated feature kinds: tokens, bigrams, trigrams, pos"
               : "Comma-separated feature kinds: tokens, bigrams, trigrams, pos (default: " +
                     std::string(kDefaultFeatureKinds) + ")",
      required);
}

void addThreadsOption(Verb& verb, unsigned& threads, std::string_view what) {
  verb.option("--threads", "N", threads, std::string(what) + " on N threads (default 0: one a core)", 0u,
              1024u);
}

// The optional stays empty without the option, which Output takes as standard output, just as it
// does "-".
void addOutputOption(Verb& verb, std::optional<std::string>& output) {
  verb.option("-o,--output", "FILE", output,
              "Write to FILE instead of standard output (whole or not at all: a failure leaves no file)");
}

void addJsonFlag(Verb& verb, bool& json, std::string_view what) {
  verb.flag("--json", json, std::string(what));
}

std::string examples(std::initializer_list<std::string_view> commands) {
  // One command gives the heading "Example:", two give "Examples:"; each command follows on its
  // own line, indented by two spaces.
  std::string text = "\nExample" + std::string(commands.size() > 1 ? "s" : "") + ":\n";
  for (std::string_view command : commands) text += "  " + std::string(command) + "\n";
  return text;
}

}  // namespace corvanel::cli
