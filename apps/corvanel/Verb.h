// One verb of the tool and its options, declared without the argument parser's header: only
// Verb.cpp and main.cpp include it, which keeps the build of the verbs short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace CLI {
class App;
}

namespace corvanel::cli {

/// A verb added to the tool's CLI::App, and the options it takes. Each value is written into
/// the variable given, which must outlive the parse; run() sets what the verb does once its
/// command line has been read:
///
///     auto options = std::make_shared<InfoOptions>();
///     Verb verb(app, "info", "Say what a model file holds");
///     verb.positional("model", "MODEL", options->model, "The model file", true);
///     verb.flag("--json", options->json, "Print one JSON object");
///     verb.run([options] { runInfo(*options); });
class Verb {
 public:
  Verb(CLI::App& app, const std::string& name, const std::string& description);

  void positional(const std::string& name, const std::string& text, std::string& value,
                  const std::string& help, bool required);
  /// One or more values.
  void positional(const std::string& name, const std::string& text, std::vector<std::string>& values,
                  const std::string& help);

  void option(const std::string& names, const std::string& text, std::string& value, const std::string& help,
              bool required);
  void option(const std::string& names, const std::string& text, std::optional<std::string>& value,
              const std::string& help);
  void option(const std::string& names, const std::string& text, std::optional<std::uint64_t>& value,
              const std::string& help);
  void option(const std::string& names, const std::string& text, std::optional<float>& value,
              const std::string& help);
  /// A whole number from `least` to `most`.
  void option(const std::string& names, const std::string& text, std::size_t& value, const std::string& help,
              std::size_t least, std::size_t most);
  void option(const std::string& names, const std::string& text, unsigned& value, const std::string& help,
              unsigned least, unsigned most);
  /// A value that `take` checks and keeps: it returns an empty string, or what is wrong.
  void option(const std::string& names, const std::string& text,
              std::function<std::string(const std::string&)> take, const std::string& help, bool required);
  void flag(const std::string& names, bool& value, const std::string& help);

  /// One of the names of `choices`, which sets `value` to its value.
  template <typename Value>
  void choice(const std::string& names, const std::string& text, Value& value,
              std::vector<std::pair<std::string, Value>> choices, const std::string& help) {
    std::vector<std::string> words;
    for (const auto& [word, unused] : choices) words.push_back(word);
    choiceOf(
        names, text, [&value, choices](std::size_t index) { value = choices[index].second; },
        std::move(words), help);
  }

  /// Text after the options in --help: examples and notes.
  void footer(const std::string& text);
  /// What the verb does, run once its command line is read.
  void run(std::function<void()> work);

 private:
  void choiceOf(const std::string& names, const std::string& text, std::function<void(std::size_t)> set,
                std::vector<std::string> words, const std::string& help);

  CLI::App* verb_;
};

}  // namespace corvanel::cli
