// Options that several verbs share, and what they hand to each verb.
#pragma once

#include <corvanel/Model.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LabelledInput.h"
#include "Verb.h"

namespace corvanel::cli {

/// The options of the tool itself, given before or after the verb.
struct GlobalOptions {
  bool quiet = false;
};

/// --method M: multinomial (the default), naive-bayes or robinson.
void addMethodOption(Verb& verb, Method& method);

/// --format fasttext|tsv for labelled input; told apart from the first line without it.
void addFormatOption(Verb& verb, Format& format);

/// --features KINDS, checked when parsed; `kinds` receives the parsed list.
void addFeaturesOption(Verb& verb, std::vector<std::string>& kinds, bool required);

/// --threads N (0: one a core, the default).
void addThreadsOption(Verb& verb, unsigned& threads, std::string_view what);

/// -o/--output FILE for a verb that prints a report or lines: standard output without it.
void addOutputOption(Verb& verb, std::optional<std::string>& output);

/// --json.
void addJsonFlag(Verb& verb, bool& json, std::string_view what);

/// The text of a verb's --help footer: "Example:" and the commands, one a line.
std::string examples(std::initializer_list<std::string_view> commands);

}  // namespace corvanel::cli
