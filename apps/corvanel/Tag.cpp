// corvanel tag: each line's words with their lexical class or name type.
#include <corvanel/Tagger.h>

#include <memory>

#include "Json.h"
#include "Lines.h"
#include "Output.h"
#include "Parallel.h"
#include "Verbs.h"

namespace corvanel::cli {
namespace {

struct TagOptions {
  std::string input;
  bool json = false;
  unsigned threads = 0;
  std::optional<std::string> output;
};

std::string tagLine(std::string_view line, bool json) {
  const std::vector<TaggedToken> words = Tagger::tag(line);
  const auto wordOf = [&](const TaggedToken& t) { return line.substr(t.begin, t.end - t.begin); };
  std::string out;
  if (json) {
    out = "{\"words\": [";
    for (std::size_t i = 0; i < words.size(); ++i)
      out += (i ? ", " : "") + std::string("{\"word\": ") + jsonString(wordOf(words[i])) +
             ", \"tag\": " + jsonString(words[i].tag) + ", \"begin\": " + std::to_string(words[i].begin) +
             ", \"end\": " + std::to_string(words[i].end) +
             ", \"confidence\": " + jsonNumber(words[i].confidence) + "}";
    return out + "]}\n";
  }
  for (const TaggedToken& word : words) {
    if (!out.empty()) out += ' ';
    out += std::string(wordOf(word)) + "/" + std::string(word.tag);
  }
  return out + "\n";
}

void runTag(const TagOptions& options, const GlobalOptions& global) {
  const unsigned threads = resolveThreads(options.threads);
  Output output(options.output);
  answerLines(options.input, output, global.quiet, "tag", [&](std::span<const std::string_view> lines) {
    std::vector<std::string> answers(lines.size());
    forEachChunk(lines.size(), std::min<std::size_t>(threads, lines.size() / 16 + 1),
                 [&](std::size_t, std::size_t begin, std::size_t end) {
                   for (std::size_t i = begin; i < end; ++i) answers[i] = tagLine(lines[i], options.json);
                 });
    std::string out;
    for (const std::string& answer : answers) out += answer;
    return out;
  });
  output.commit();
}

}  // namespace

void addTagVerb(CLI::App& app, const GlobalOptions& global) {
  auto options = std::make_shared<TagOptions>();
  Verb verb(app, "tag", "Print each word of each line with its lexical class or name type");
  verb.positional("input", "INPUT", options->input, "Lines of text (default: standard input)", false);
  addJsonFlag(
      verb, options->json,
      "Print one JSON object a line: {\"words\": [{\"word\": W, \"tag\": T, \"begin\": B, \"end\": E, "
      "\"confidence\": C}]} (byte offsets into the line; C: the calibrated probability that the tag is "
      "right)");
  addThreadsOption(verb, options->threads, "Tag");
  addOutputOption(verb, options->output);
  verb.footer(
      examples({"echo 'Tony Blair met George Bush in New York.' | corvanel tag",
                "corvanel tag --json sentences.txt"}) +
      "\nOne output line a line: WORD/TAG items parted by spaces (a name of several words is one item).\n"
      "Punctuation is not reported. Tags: Noun, Verb, Adjective, Adverb, Pronoun, Determiner, Particle,\n"
      "Preposition, Number, Conjunction, Interjection, OtherWord, PersonalName, PlaceName,\n"
      "OrganizationName.\n");
  verb.run([options, &global] { runTag(*options, global); });
}

}  // namespace corvanel::cli
