// Reading the treebank (CoNLL-U) and its name annotations (IOB2) for the tagger's tools.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::tools {

/// One treebank sentence with its words, their classes and, when matched, their names.
struct GoldSentence {
  std::string id;                  ///< `# sent_id`
  std::string text;                ///< `# text`
  std::vector<std::string> words;  ///< word forms (the parts of a contraction, not the whole)
  std::vector<std::string> upos;   ///< universal part-of-speech tag of each word
  std::vector<std::size_t> begin;  ///< byte offset of each word in `text`, kNotFound if unplaced
  std::vector<std::size_t> end;    ///< one past its last byte
  std::vector<std::string> names;  ///< IOB2 name label of each word; empty when not annotated

  static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
};

/// Reads a CoNLL-U file and places every word in its sentence's text; nullopt if unreadable.
std::optional<std::vector<GoldSentence>> readTreebank(const std::string& path);

/// Counts of attaching name annotations to treebank sentences.
struct NameMatch {
  std::size_t matched = 0;    ///< sentences that received labels
  std::size_t differing = 0;  ///< annotated sentences whose words differ from the treebank's
  std::size_t missing = 0;    ///< treebank sentences without an annotation
};

/// Reads an IOB2 file (columns: index, word, label) and attaches its labels to the sentences
/// with the same `# sent_id` and the same words; nullopt if unreadable.
std::optional<NameMatch> attachNames(std::vector<GoldSentence>& sentences, const std::string& path);

/// The document of a sentence: its id without the sentence number after the last '-'
/// ("reviews-096340-0003" is of "reviews-096340").
inline std::string_view documentOf(std::string_view sentenceId) {
  return sentenceId.substr(0, sentenceId.rfind('-'));
}

/// A name: words [first, last] of a sentence, of one type ("PER", "LOC", "ORG").
struct NameSpan {
  std::size_t first;
  std::size_t last;
  std::string type;
  bool operator==(const NameSpan&) const = default;
};

/// The names that a sequence of IOB2 labels marks; an "I-" label that does not continue a
/// name of its type starts one.
std::vector<NameSpan> namesOf(const std::vector<std::string>& labels);

}  // namespace corvanel::tools
