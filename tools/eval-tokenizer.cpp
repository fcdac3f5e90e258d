// eval-tokenizer: how closely the tokenizer cuts text the way a CoNLL-U treebank does.
//
//   eval-tokenizer [--min RATE] [--skip-missing] [--errors N] FILE.conllu
//
// Each sentence's "# text =" line is tokenized and the tokens are matched by byte span with the gold
// tokens (column 2 of the word lines; a multiword token's parts are the gold tokens, its surface line
// is skipped). The gold spans come from walking the text: each form is found after the whitespace
// that follows the previous one. Prints the share of gold non-punctuation tokens (UPOS other than
// PUNCT) matched exactly, the same over all gold tokens, and how many reported tokens match.
//
// Exit status: 0; 1 when the non-punctuation match rate is below --min RATE (a fraction, 0.99);
// 2 on a usage error or an unreadable file; 77 when the file is absent and --skip-missing is given.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CommandLine.h"
#include "text/tagger/Tokenizer.h"

namespace {

using corvanel::tagger::Token;

struct GoldToken {
  Token span;
  bool punctuation;
};

struct Sentence {
  std::string id;
  std::string text;
  std::vector<std::string> forms;
  std::vector<bool> punctuation;
};

struct Options {
  double min = 0.0;
  bool skipMissing = false;
  long errors = 0;
  std::string path;
};

struct Counts {
  long sentences = 0;
  long unaligned = 0;  // sentences whose forms could not be found in their text
  long gold = 0;
  long goldMatched = 0;
  long words = 0;  // gold non-punctuation tokens
  long wordsMatched = 0;
  long reported = 0;
  long reportedMatched = 0;
};

std::vector<std::string_view> splitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

// Reads the next sentence; false at the end of the stream.
bool readSentence(std::istream& in, Sentence& s) {
  s = Sentence{};
  std::string line;
  bool any = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      if (any) return true;
      continue;
    }
    any = true;
    if (line.starts_with("# text = ")) {
      s.text = line.substr(9);
    } else if (line.starts_with("# sent_id = ")) {
      s.id = line.substr(12);
    } else if (line[0] != '#') {
      const auto fields = splitTabs(line);
      if (fields.size() < 4) continue;
      // "3-4" is a multiword token's surface and "3.1" an empty node: neither is a gold token.
      if (fields[0].find_first_of("-.") != std::string_view::npos) continue;
      s.forms.emplace_back(fields[1]);
      s.punctuation.push_back(fields[3] == "PUNCT");
    }
  }
  return any;
}

bool onlyWhitespace(std::string_view s) {
  // Byte-level is enough here: treebank text separates tokens by ASCII spaces or U+00A0.
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xA0) {
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

std::optional<std::vector<GoldToken>> goldTokens(const Sentence& s) {
  std::vector<GoldToken> gold;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < s.forms.size(); ++i) {
    const std::size_t at = s.text.find(s.forms[i], pos);
    if (at == std::string::npos || !onlyWhitespace(std::string_view(s.text).substr(pos, at - pos)))
      return std::nullopt;
    gold.push_back({{at, at + s.forms[i].size()}, s.punctuation[i]});
    pos = at + s.forms[i].size();
  }
  return gold;
}

std::string joined(std::string_view text, const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& t : tokens) {
    if (!out.empty()) out += " | ";
    out += corvanel::tagger::textOf(text, t);
  }
  return out;
}

// Counts matches of one sentence; true when every gold token was matched.
bool score(const std::vector<GoldToken>& gold, const std::vector<Token>& got, Counts& c) {
  bool all = true;
  std::size_t j = 0;
  for (const GoldToken& g : gold) {
    while (j < got.size() && got[j].begin < g.span.begin) ++j;
    const bool hit = j < got.size() && got[j].begin == g.span.begin && got[j].end == g.span.end;
    ++c.gold;
    c.goldMatched += hit;
    if (!g.punctuation) {
      ++c.words;
      c.wordsMatched += hit;
      all = all && hit;
    }
    if (hit) ++c.reportedMatched;
  }
  c.reported += static_cast<long>(got.size());
  return all;
}

// Reads the command line into `o`; the status to exit with when the tool stops there.
std::optional<int> parseOptions(int argc, char** argv, Options& o) {
  CLI::App app("How closely the tokenizer cuts text the way a CoNLL-U treebank does.\n", "eval-tokenizer");
  app.footer(
      "Exit status: 0; 1 when the non-punctuation match rate is below --min; 2 on a usage error or an\n"
      "unreadable file; 77 when the file is absent and --skip-missing is given.\n\n"
      "Example:\n"
      "  eval-tokenizer --errors 50 en_ewt-ud-dev.conllu");
  app.add_option("--min", o.min, "fail below this share of non-punctuation tokens matched (0 to 1)")
      ->type_name("RATE")
      ->check(CLI::Range(0.0, 1.0).description(""));
  app.add_flag("--skip-missing", o.skipMissing, "exit 77 when the file is absent");
  app.add_option("--errors", o.errors, "print the first N sentences with a missed token")->type_name("N");
  app.add_option("file", o.path, "the treebank split")->required()->type_name("FILE.conllu");
  return corvanel::tools::parseCommandLine(app, argc, argv);
}

void report(const Counts& c) {
  const auto pct = [](long a, long b) { return b == 0 ? 0.0 : 100.0 * static_cast<double>(a) / b; };
  std::printf("sentences: %ld (%ld not aligned with their text, left out)\n", c.sentences, c.unaligned);
  std::printf("non-punctuation tokens matched: %ld of %ld (%.3f%%)\n", c.wordsMatched, c.words,
              pct(c.wordsMatched, c.words));
  std::printf("all tokens matched: %ld of %ld (%.3f%%)\n", c.goldMatched, c.gold, pct(c.goldMatched, c.gold));
  std::printf("reported tokens matching a gold token: %ld of %ld (%.3f%%)\n", c.reportedMatched, c.reported,
              pct(c.reportedMatched, c.reported));
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const auto status = parseOptions(argc, argv, options)) return *status;
  if (options.skipMissing && !std::filesystem::exists(options.path)) {
    std::printf("%s is absent; nothing measured\n", options.path.c_str());
    return 77;
  }
  std::ifstream in(options.path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "eval-tokenizer: cannot read %s\n", options.path.c_str());
    return 2;
  }
  Counts counts;
  long shown = 0;
  Sentence s;
  while (readSentence(in, s)) {
    if (s.forms.empty()) continue;
    ++counts.sentences;
    const auto gold = goldTokens(s);
    if (!gold) {
      ++counts.unaligned;
      continue;
    }
    const auto got = corvanel::tagger::tokenize(s.text);
    if (!score(*gold, got, counts) && shown < options.errors) {
      ++shown;
      std::vector<Token> spans;
      for (const GoldToken& g : *gold) spans.push_back(g.span);
      std::cout << "# " << s.id << "\n  text: " << s.text << "\n  gold: " << joined(s.text, spans)
                << "\n  got:  " << joined(s.text, got) << "\n";
    }
  }
  report(counts);
  const double rate = counts.words == 0 ? 0.0 : static_cast<double>(counts.wordsMatched) / counts.words;
  if (rate < options.min) {
    std::printf("below the required %.4f\n", options.min);
    return 1;
  }
  return 0;
}
