// corvanel tag: each line's words with their lexical class or name type.
#include <corvanel/Tagger.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
  bool documents = false;
  unsigned threads = 0;
  std::optional<std::string> output;
};

// The output line of `line`, whose words are `words`; their offsets count from `offset`, where
// the line begins in the text that was tagged.
std::string answerLine(std::string_view line, std::span<const TaggedToken> words, std::size_t offset,
                       bool json) {
  const auto wordOf = [&](const TaggedToken& t) { return line.substr(t.begin - offset, t.end - t.begin); };
  std::string out;
  if (json) {
    out = "{\"words\": [";
    for (std::size_t i = 0; i < words.size(); ++i)
      out += (i ? ", " : "") + std::string("{\"word\": ") + jsonString(wordOf(words[i])) +
             ", \"tag\": " + jsonString(words[i].tag) +
             ", \"begin\": " + std::to_string(words[i].begin - offset) +
             ", \"end\": " + std::to_string(words[i].end - offset) +
             ", \"confidence\": " + jsonNumber(words[i].confidence) + "}";
    return out + "]}\n";
  }
  for (const TaggedToken& word : words) {
    if (!out.empty()) out += ' ';
    out += std::string(wordOf(word)) + "/" + std::string(word.tag);
  }
  return out + "\n";
}

std::string tagLine(std::string_view line, bool json) { return answerLine(line, Tagger::tag(line), 0, json); }

// Each line tagged as a text of its own.
std::string answerEachLine(std::span<const std::string_view> lines, bool json, unsigned threads) {
  std::vector<std::string> answers(lines.size());
  forEachChunk(lines.size(), std::min<std::size_t>(threads, lines.size() / 16 + 1),
               [&](std::size_t, std::size_t begin, std::size_t end) {
                 for (std::size_t i = begin; i < end; ++i) answers[i] = tagLine(lines[i], json);
               });
  std::string out;
  for (const std::string& answer : answers) out += answer;
  return out;
}

bool isBlank(std::string_view line) { return line.find_first_not_of(" \t\r\f\v") == std::string_view::npos; }

// The lines of one document joined by line feeds, which end sentences as line ends do, and
// where each begins.
struct Document {
  std::string text;
  std::vector<std::size_t> starts;

  void add(std::string_view line) {
    if (!starts.empty()) text += '\n';
    starts.push_back(text.size());
    text += line;
  }
};

// The output lines of a document from its tokens, each token given to the line it lies in.
std::string answerDocument(const Document& document, std::span<const TaggedToken> tokens, bool json) {
  const std::string_view text = document.text;
  std::string out;
  std::size_t first = 0;
  for (std::size_t k = 0; k < document.starts.size(); ++k) {
    const std::size_t begin = document.starts[k];
    const std::size_t end = k + 1 < document.starts.size() ? document.starts[k + 1] - 1 : text.size();
    std::size_t last = first;
    while (last < tokens.size() && tokens[last].begin < end) ++last;
    out += answerLine(text.substr(begin, end - begin), tokens.subspan(first, last - first), begin, json);
    first = last;
  }
  return out;
}

// Lines gathered into documents that end at a blank line, each tagged as one text, so that a
// name found in one line keeps its type in the later lines of its document. A document's lines
// are answered once it ends, each as its own output line.
class Documents {
 public:
  Documents(bool json, unsigned threads) : json_(json), threads_(threads) {}

  // The output of the documents that `lines` ends, each followed by the blank line that ends it.
  std::string add(std::span<const std::string_view> lines) {
    std::vector<Document> ended;
    for (const std::string_view line : lines) {
      if (isBlank(line))
        ended.push_back(std::exchange(open_, {}));
      else
        open_.add(line);
    }
    std::vector<std::string_view> texts;
    for (const Document& document : ended) texts.push_back(document.text);
    const auto tokens = Tagger::tagMany(texts, threads_);
    const std::string blank = answerLine({}, {}, 0, json_);
    std::string out;
    for (std::size_t d = 0; d < ended.size(); ++d) out += answerDocument(ended[d], tokens[d], json_) + blank;
    return out;
  }

  // The output of the document still open at the end of the input.
  std::string finish() {
    const Document last = std::exchange(open_, {});
    return answerDocument(last, Tagger::tag(last.text), json_);
  }

 private:
  const bool json_;
  const unsigned threads_;
  Document open_;
};

void runTag(const TagOptions& options, const GlobalOptions& global) {
  const unsigned threads = resolveThreads(options.threads);
  Output output(options.output);
  if (options.documents) {
    Documents documents(options.json, threads);
    answerLines(options.input, output, global.quiet, "tag",
                [&](std::span<const std::string_view> lines) { return documents.add(lines); });
    output.write(documents.finish());
  } else {
    answerLines(options.input, output, global.quiet, "tag", [&](std::span<const std::string_view> lines) {
      return answerEachLine(lines, options.json, threads);
    });
  }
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
  verb.flag("--documents", options->documents,
            "Tag the lines up to a blank line as one document: a name found in one line keeps its type "
            "in the later lines of its document (\"Blair\" after \"Tony Blair\"); each line is answered "
            "once its document ends");
  addThreadsOption(verb, options->threads, "Tag");
  addOutputOption(verb, options->output);
  verb.footer(
      examples({"echo 'Tony Blair met George Bush in New York.' | corvanel tag",
                "corvanel tag --json sentences.txt", "corvanel tag --documents articles.txt"}) +
      "\nOne output line a line: WORD/TAG items parted by spaces (a name of several words is one item).\n"
      "Punctuation is not reported. Tags: Noun, Verb, Adjective, Adverb, Pronoun, Determiner, Particle,\n"
      "Preposition, Number, Conjunction, Interjection, OtherWord, PersonalName, PlaceName,\n"
      "OrganizationName.\n"
      "Each line is a text of its own; with --documents, the lines up to a blank line are one text,\n"
      "held until its blank line or the end of the input and then answered line by line.\n");
  verb.run([options, &global] { runTag(*options, global); });
}

}  // namespace corvanel::cli
