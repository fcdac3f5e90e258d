#include "Options.h"

#include <map>

#include "Featurize.h"

namespace corvanel::cli {

void addMethodOption(CLI::App& verb, Method& method) {
  static const std::map<std::string, Method> kMethods = {{"multinomial", Method::Multinomial},
                                                         {"naive-bayes", Method::NaiveBayes},
                                                         {"robinson", Method::Robinson}};
  verb.add_option("--method", method,
                  "How to score: multinomial (posterior probabilities, the default), naive-bayes or robinson")
      ->transform(CLI::CheckedTransformer(kMethods))
      ->option_text("M");
}

std::string_view methodName(Method method) {
  switch (method) {
    case Method::NaiveBayes:
      return "naive-bayes";
    case Method::Robinson:
      return "robinson";
    case Method::Multinomial:
      break;
  }
  return "multinomial";
}

void addFormatOption(CLI::App& verb, Format& format) {
  static const std::map<std::string, Format> kFormats = {{"fasttext", Format::FastText},
                                                         {"tsv", Format::Tsv}};
  verb.add_option(
          "--format", format,
          "Labelled lines as fasttext (__label__NAME... TEXT) or tsv (LABEL<TAB>TEXT); told apart from "
          "the first line by default")
      ->transform(CLI::CheckedTransformer(kFormats))
      ->option_text("F");
}

void addFeaturesOption(CLI::App& verb, std::vector<std::string>& kinds, bool required) {
  auto* option = verb.add_option_function<std::string>(
      "--features",
      [&kinds](const std::string& list) {
        std::string error;
        kinds = parseFeatureKinds(list, error);
        if (kinds.empty()) throw CLI::ValidationError("--features", error);
      },
      required ? "Comma-separated feature kinds: tokens, bigrams, trigrams, pos"
               : "Comma-separated feature kinds: tokens, bigrams, trigrams, pos (default: " +
                     std::string(kDefaultFeatureKinds) + ")");
  option->option_text("KINDS");
  if (required) option->required();
}

void addThreadsOption(CLI::App& verb, unsigned& threads, std::string_view what) {
  verb.add_option("--threads", threads, std::string(what) + " on N threads (default 0: one a core)")
      ->check(CLI::Range(0u, 1024u))
      ->option_text("N");
}

void addOutputOption(CLI::App& verb, std::optional<std::string>& output) {
  verb.add_option("-o,--output", output,
                  "Write to FILE instead of standard output (whole or not at all: a failure leaves no file)")
      ->option_text("FILE");
}

std::string examples(std::initializer_list<std::string_view> commands) {
  std::string text = "\nExample" + std::string(commands.size() > 1 ? "s" : "") + ":\n";
  for (std::string_view command : commands) text += "  " + std::string(command) + "\n";
  return text;
}

}  // namespace corvanel::cli
