// Options that several verbs share, and what they hand to each verb.
#pragma once

#include <corvanel/Model.h>

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LabelledInput.h"

namespace corvanel::cli {

/// The options of the tool itself, given before or after the verb.
struct GlobalOptions {
  bool quiet = false;
};

/// --method M: multinomial (the default), naive-bayes or robinson.
void addMethodOption(CLI::App& verb, Method& method);
std::string_view methodName(Method method);

/// --format fasttext|tsv for labelled input; told apart from the first line without it.
void addFormatOption(CLI::App& verb, Format& format);

/// --features KINDS, checked when parsed; `kinds` receives the parsed list.
void addFeaturesOption(CLI::App& verb, std::vector<std::string>& kinds, bool required);

/// --threads N (0: one a core, the default).
void addThreadsOption(CLI::App& verb, unsigned& threads, std::string_view what);

/// -o/--output FILE for a verb that prints a report or lines: standard output without it.
void addOutputOption(CLI::App& verb, std::optional<std::string>& output);

/// The text of a verb's --help footer: "Example:" and the commands, one a line.
std::string examples(std::initializer_list<std::string_view> commands);

}  // namespace corvanel::cli
