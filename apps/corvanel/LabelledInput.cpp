/*
 * Turns labelled lines into documents whose labels and text are views, without copying the input.
 * parseLabelled takes all the bytes at once and LabelledReader takes them block by block, but both
 * go through parseLines, which skips blank lines, settles the format and hands each line to the
 * parser for it. The format, once settled, holds for the rest of the input. A malformed line ends
 * the parse with a Failure that names the input and the line.
 */
#include "LabelledInput.h"

#include <span>

#include "Failure.h"
#include "Input.h"

namespace corvanel::cli {
namespace {

constexpr std::string_view kLabelPrefix = "__label__";

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// An empty line counts as blank too.
bool isBlank(std::string_view line) {
  for (char c : line)
    if (!isSeparator(c)) return false;
  return true;
}

std::string_view skipSeparators(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isSeparator(text[i])) ++i;
  return text.substr(i);
}

// The leading word of `text` (which starts at a non-separator) and the rest after it.
std::pair<std::string_view, std::string_view> firstWord(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && !isSeparator(text[end])) ++end;
  return {text.substr(0, end), text.substr(end)};
}

[[noreturn]] void fail(std::string_view name, std::size_t line, std::string_view what) {
  throw Failure(std::string(name) + ":" + std::to_string(line) + ": " + std::string(what));
}

// Each parser fills `document` in place, so that a reader's documents keep the room their
// label lists took from one block to the next.
void parseFastText(std::string_view name, std::size_t number, std::string_view line,
                   LabelledDocument& document) {
  document.labels.clear();
  document.line = number;
  std::string_view rest = skipSeparators(line);
  // "__label__pos __label__funny good film" goes round twice, giving the labels pos and funny, and
  // leaves "good film" as the text.
  while (rest.starts_with(kLabelPrefix)) {
    auto [word, after] = firstWord(rest);
    word.remove_prefix(kLabelPrefix.size());
    if (word.empty()) fail(name, number, "\"__label__\" without a label name");
    document.labels.push_back(word);
    rest = skipSeparators(after);
  }
  if (document.labels.empty()) fail(name, number, "no label: a line starts with __label__NAME");
  if (rest.empty()) fail(name, number, "a label without text");
  document.text = rest;
}

// Only the first tab divides the line: "a<TAB>b<TAB>c" has the label "a" and the text "b<TAB>c".
// Spaces around the label stay part of it.
void parseTsv(std::string_view name, std::size_t number, std::string_view line, LabelledDocument& document) {
  const std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos) fail(name, number, "no tab: a line is LABEL<TAB>TEXT");
  const std::string_view label = line.substr(0, tab);
  const std::string_view text = line.substr(tab + 1);
  if (isBlank(label)) fail(name, number, "an empty label before the tab");
  if (isBlank(text)) fail(name, number, "a label without text");
  document.labels.assign(1, label);
  document.text = text;
  document.line = number;
}

// The prefix is tested before the tab, so "__label__a<TAB>good" is read as fastText although it
// would also pass as a label, a tab and text.
Format detect(std::string_view name, std::size_t number, std::string_view line) {
  if (skipSeparators(line).starts_with(kLabelPrefix)) return Format::FastText;
  if (line.find('\t') != std::string_view::npos) return Format::Tsv;
  fail(name, number,
       "neither __label__NAME TEXT nor LABEL<TAB>TEXT: no label (name the format with --format if it is "
       "one of them)");
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Parses `lines`, numbered from `firstLine`, into documents[0, n) and returns n. Slots past
// those already there are added; `format` is settled by the first line that is not blank.
std::size_t parseLines(std::string_view name, std::span<const std::string_view> lines, std::size_t firstLine,
                       Format& format, std::vector<LabelledDocument>& documents) {
  std::size_t used = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t number = firstLine + i;
    std::string_view line = lines[i];
    // A byte-order mark, as some editors write before UTF-8 text, is not part of the first label.
    if (number == 1 && line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
    // Tested after the mark is removed, so a first line that holds nothing else is skipped as
    // blank.
    if (isBlank(line)) continue;
    // `format` is the caller's variable, so the choice carries over to later blocks; a later line
    // in the other format is held to this one, not detected anew.
    if (format == Format::Auto) format = detect(name, number, line);
    if (used == documents.size()) documents.emplace_back();
    LabelledDocument& document = documents[used++];
    if (format == Format::FastText)
      parseFastText(name, number, line, document);
    else
      parseTsv(name, number, line, document);
  }
  return used;
}

}  // namespace

std::vector<LabelledDocument> parseLabelled(std::string_view name, std::string_view bytes, Format format) {
  std::vector<LabelledDocument> documents;
  // The vector from splitLines is gone after this statement, but the documents' views point into
  // `bytes`, which must outlive the result.
  documents.resize(parseLines(name, splitLines(bytes), 1, format, documents));
  return documents;
}

LabelledReader::LabelledReader(const std::string& path, Format format, std::size_t blockBytes)
    : lines_(path, blockBytes), format_(format) {}

std::span<const LabelledDocument> LabelledReader::next() {
  bytes_ = 0;
  // A block of blank lines yields no documents, so reading goes on: an empty span can then mean
  // only the end of the input. The bytes of skipped blocks are still added up.
  while (lines_.next(block_)) {
    bytes_ += block_.bytes;
    const std::size_t used = parseLines(lines_.name(), block_.lines, block_.firstLine, format_, documents_);
    // documents_ does not shrink, so after a block of 100 documents and one of 40, slots 40 to 99
    // are stale and must stay outside the span.
    if (used > 0) return std::span(documents_).first(used);
  }
  return {};
}

// A line without a leading label comes back untouched, leading spaces included; "__label__a  good"
// gives "good", and "__label__a" alone gives an empty text. Nothing here throws, unlike
// parseFastText.
std::string_view withoutFastTextLabels(std::string_view line) {
  std::string_view rest = skipSeparators(line);
  if (!rest.starts_with(kLabelPrefix)) return line;
  while (rest.starts_with(kLabelPrefix)) rest = skipSeparators(firstWord(rest).second);
  return rest;
}

}  // namespace corvanel::cli
