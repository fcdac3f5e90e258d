/*
 * Forwards each verb, option and flag to a CLI11 subcommand and binds it to a variable of the
 * caller. CLI11 keeps a reference to that variable and writes to it during app.parse(), so no
 * value is there yet when these methods return. The work given to run() is also called inside
 * app.parse(), after the options are stored, so what it throws comes out of the parse.
 */
#include "Verb.h"

#include <CLI/CLI.hpp>
#include <algorithm>

namespace corvanel::cli {

// The app owns the subcommand and verb_ only borrows it, so a Verb may go out of scope before the
// parse.
Verb::Verb(CLI::App& app, const std::string& name, const std::string& description)
    : verb_(app.add_subcommand(name, description)) {}

void Verb::positional(const std::string& name, const std::string& text, std::string& value,
                      const std::string& help, bool required) {
  verb_->add_option(name, value, help)->option_text(text)->required(required);
}

void Verb::positional(const std::string& name, const std::string& text, std::vector<std::string>& values,
                      const std::string& help) {
  verb_->add_option(name, values, help)->option_text(text)->required();
}

void Verb::option(const std::string& names, const std::string& text, std::string& value,
                  const std::string& help, bool required) {
  verb_->add_option(names, value, help)->option_text(text)->required(required);
}

// The optional stays empty when the option is absent, so a verb can tell that apart from a given
// value.
void Verb::option(const std::string& names, const std::string& text, std::optional<std::string>& value,
                  const std::string& help) {
  verb_->add_option(names, value, help)->option_text(text);
}

void Verb::option(const std::string& names, const std::string& text, std::optional<std::uint64_t>& value,
                  const std::string& help) {
  verb_->add_option(names, value, help)->option_text(text);
}

void Verb::option(const std::string& names, const std::string& text, std::optional<float>& value,
                  const std::string& help) {
  verb_->add_option(names, value, help)->option_text(text);
}

// CLI::Range includes both ends; a number outside them fails the parse before the verb's work
// runs.
void Verb::option(const std::string& names, const std::string& text, std::size_t& value,
                  const std::string& help, std::size_t least, std::size_t most) {
  verb_->add_option(names, value, help)->option_text(text)->check(CLI::Range(least, most));
}

void Verb::option(const std::string& names, const std::string& text, unsigned& value, const std::string& help,
                  unsigned least, unsigned most) {
  verb_->add_option(names, value, help)->option_text(text)->check(CLI::Range(least, most));
}

void Verb::option(const std::string& names, const std::string& text,
                  std::function<std::string(const std::string&)> take, const std::string& help,
                  bool required) {
  // The last name, for the error message: "-o,--output" gives "--output". Without a comma, npos +
  // 1 wraps to 0 and the whole string is kept.
  const std::string name = names.substr(names.rfind(',') + 1);
  verb_
      ->add_option_function<std::string>(
          names,
          [take = std::move(take), name](const std::string& given) {
            if (const std::string error = take(given); !error.empty())
              throw CLI::ValidationError(name, error);
          },
          help)
      ->option_text(text)
      ->required(required);
}

void Verb::flag(const std::string& names, bool& value, const std::string& help) {
  verb_->add_flag(names, value, help);
}

// IsMember checks the word before the callback runs, so find() always meets a match and the index
// is in range.
void Verb::choiceOf(const std::string& names, const std::string& text, std::function<void(std::size_t)> set,
                    std::vector<std::string> words, const std::string& help) {
  verb_
      ->add_option_function<std::string>(
          names,
          [set = std::move(set), words](const std::string& given) {
            set(static_cast<std::size_t>(std::find(words.begin(), words.end(), given) - words.begin()));
          },
          help)
      ->option_text(text)
      ->check(CLI::IsMember(words));
}

void Verb::footer(const std::string& text) { verb_->footer(text); }

void Verb::run(std::function<void()> work) { verb_->callback(std::move(work)); }

}  // namespace corvanel::cli
