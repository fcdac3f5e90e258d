/*
 * Turns treebank and name annotation files into sentences whose words carry byte offsets and name
 * labels. Both readers run on one block loop: line callbacks gather a sentence's fields, and the
 * blank line or end of file that closes the block stores them. The treebank must be read first,
 * since labels are attached to its sentences by id and only where the words agree. Label sequences
 * are turned into name spans separately, on request.
 */
#include "Corpus.h"

#include <fstream>
#include <unordered_map>

#include "common/Ascii.h"

namespace corvanel::tools {
namespace {

// The fields are views into `line` and must not outlive it. Empty fields are kept, so columns hold
// their positions, and an empty line gives one empty field.
std::vector<std::string_view> splitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const auto tab = line.find('\t', start);
    fields.push_back(
        line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads a file of blank-line separated blocks: `finish` after each block (and at the end),
// `onLine` with each other line, a trailing carriage return dropped.
template <typename OnLine, typename Finish>
void readBlocks(std::istream& in, OnLine onLine, Finish finish) {
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Repeated blank lines and the end of the file call `finish` with nothing gathered, so it must
    // accept an empty block. `onLine` never gets an empty line and may read its first character.
    if (line.empty())
      finish();
    else
      onLine(line);
  }
  finish();
}

// A multi-word token ("don't" over words 3 and 4) as the treebank lists it before its words.
struct Contraction {
  std::size_t firstWord;
  std::size_t lastWord;
  std::string surface;
};

// Places each word in the text: a word outside a contraction is found after the previous one;
// the words of a contraction split its surface where their forms match it.
void placeWords(GoldSentence& s, const std::vector<Contraction>& contractions) {
  const std::size_t n = s.words.size();
  s.begin.assign(n, GoldSentence::kNotFound);
  s.end.assign(n, GoldSentence::kNotFound);
  std::size_t cursor = 0;
  auto locate = [&](std::string_view form) -> std::size_t {
    std::size_t at = cursor;
    while (at < s.text.size() && isSpace(s.text[at])) ++at;
    // The form is tried right after the spaces at the cursor; failing that, the search runs
    // forward and may skip text. A word not found leaves the cursor in place, so the next one
    // still has its chance.
    if (s.text.compare(at, form.size(), form) == 0) return at;
    const auto found = s.text.find(form, cursor);
    return found;
  };
  std::size_t next = 0;
  for (const auto& c : contractions) {
    for (; next < c.firstWord && next < n; ++next) {
      const auto at = locate(s.words[next]);
      if (at == std::string::npos) continue;
      s.begin[next] = at;
      s.end[next] = cursor = at + s.words[next].size();
    }
    const auto at = locate(c.surface);
    if (at != std::string::npos) {
      const std::size_t stop = at + c.surface.size();
      std::size_t pos = at;
      // For "don't" at byte 10, "do" matches and takes [10, 12), and the last word takes the rest,
      // [12, 15), whatever its form. If an earlier form does not match the surface, it and the
      // words after it stay unplaced.
      for (std::size_t w = c.firstWord; w <= c.lastWord && w < n; ++w) {
        const auto& form = s.words[w];
        if (w == c.lastWord) {
          if (pos < stop) {
            s.begin[w] = pos;
            s.end[w] = stop;
          }
        } else if (s.text.compare(pos, form.size(), form) == 0 && pos + form.size() <= stop) {
          s.begin[w] = pos;
          s.end[w] = pos += form.size();
        } else {
          break;
        }
      }
      // The cursor passes the whole surface even when its parts could not be placed, so later
      // words are not looked for inside it.
      cursor = stop;
    }
    next = c.lastWord + 1;
  }
  for (; next < n; ++next) {
    const auto at = locate(s.words[next]);
    if (at == std::string::npos) continue;
    s.begin[next] = at;
    s.end[next] = cursor = at + s.words[next].size();
  }
}

std::size_t parseIndex(std::string_view s) {
  std::size_t v = 0;
  for (const char c : s) {
    if (!ascii::isDigit(static_cast<unsigned char>(c))) break;
    v = v * 10 + static_cast<std::size_t>(c - '0');
  }
  return v;
}

}  // namespace

std::optional<std::vector<GoldSentence>> readTreebank(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::vector<GoldSentence> sentences;
  GoldSentence current;
  std::vector<Contraction> contractions;
  auto finish = [&] {
    // Placing waits for the end of the block because it needs the text and all the contractions.
    // Blocks without words are dropped.
    if (!current.words.empty()) {
      placeWords(current, contractions);
      sentences.push_back(std::move(current));
    }
    current = GoldSentence{};
    contractions.clear();
  };
  auto onLine = [&](const std::string& line) {
    if (line.starts_with("# sent_id = ")) {
      current.id = line.substr(12);
      return;
    }
    if (line.starts_with("# text = ")) {
      current.text = line.substr(9);
      return;
    }
    if (line[0] == '#') return;
    const auto fields = splitTabs(line);
    if (fields.size() < 4) return;
    const std::string_view id = fields[0];
    if (id.find('.') != std::string_view::npos) return;  // an empty node has no text
    // A range such as "3-4" becomes words 2 to 3 and adds no word itself: its parts follow on
    // their own lines. Word positions thus stay the file's index minus one, as the placing needs.
    if (const auto dash = id.find('-'); dash != std::string_view::npos) {
      // Word indices are 1-based in the file, 0-based here.
      contractions.push_back(
          {parseIndex(id.substr(0, dash)) - 1, parseIndex(id.substr(dash + 1)) - 1, std::string(fields[1])});
      return;
    }
    current.words.emplace_back(fields[1]);
    current.upos.emplace_back(fields[3]);
  };
  readBlocks(in, onLine, finish);
  return sentences;
}

std::optional<NameMatch> attachNames(std::vector<GoldSentence>& sentences, const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::unordered_map<std::string, std::size_t> byId;
  // When an id occurs twice, `emplace` keeps the first sentence, and only that one can receive
  // labels.
  for (std::size_t k = 0; k < sentences.size(); ++k) byId.emplace(sentences[k].id, k);
  NameMatch match;
  std::string id;
  std::vector<std::string> words, labels;
  auto finish = [&] {
    if (!words.empty()) {
      const auto it = byId.find(id);
      if (it != byId.end()) {
        auto& s = sentences[it->second];
        // Equal word lists guarantee one label per word, so labels can be indexed by word. An
        // annotation with an unknown id is in none of the counts.
        if (s.words == words) {
          s.names = labels;
          ++match.matched;
        } else {
          ++match.differing;
        }
      }
    }
    id.clear();
    words.clear();
    labels.clear();
  };
  auto onLine = [&](const std::string& line) {
    if (line.starts_with("# sent_id = ")) {
      id = line.substr(12);
      return;
    }
    if (line[0] == '#') return;
    const auto fields = splitTabs(line);
    if (fields.size() < 3) return;
    words.emplace_back(fields[1]);
    labels.emplace_back(fields[2]);
  };
  readBlocks(in, onLine, finish);
  for (const auto& s : sentences)
    if (s.names.empty()) ++match.missing;
  // Sentences whose words differ also have no labels and were counted above. With 10 sentences, 7
  // matched and 1 differing, 3 are unlabelled and 2 are missing.
  match.missing -= match.differing;
  return match;
}

std::vector<NameSpan> namesOf(const std::vector<std::string>& labels) {
  std::vector<NameSpan> spans;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const std::string& label = labels[i];
    if (label.size() < 3 || label[1] != '-') continue;
    const std::string type = label.substr(2);
    // The previous name must end at the word just before and have the same type. B-PER I-PER O
    // I-LOC gives PER over words 0 to 1 and LOC at word 3.
    const bool continues =
        label[0] == 'I' && !spans.empty() && spans.back().last + 1 == i && spans.back().type == type;
    if (continues)
      spans.back().last = i;
    else
      spans.push_back({i, i, type});
  }
  return spans;
}

}  // namespace corvanel::tools
