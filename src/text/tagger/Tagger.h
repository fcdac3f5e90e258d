// The English tagger behind TextProcessing::posTagger (internal header, not installed).
//
//   for (const corvanel::tagger::TaggedSpan& s : corvanel::tagger::tag("Ms. Rice met Tony Blair."))
//     std::cout << text.substr(s.begin, s.end - s.begin) << '/' << s.tag << '\n';
//   // Ms./Noun | Rice/PersonalName | met/Verb | Tony Blair/PersonalName   (as the model decides)
//
// A statistical tagger: an averaged perceptron, trained by tools/train-tagger on the English Web
// Treebank, picks each token's lexical class in two passes (the second also sees the first
// pass's classes to the right), and a second perceptron marks names (IOB2) from the words and
// those classes. The model is compiled into the library; see models/README.md.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "text/tagger/SpanText.h"

namespace corvanel::tagger {

/// One reported token: the bytes [begin, end) of the text, its tag and how likely the tag is
/// right.
struct TaggedSpan {
  std::size_t begin;
  std::size_t end;
  std::string_view tag;  ///< one of the lexical classes or name tags of text/tagger/LexicalClasses.h
  /// The calibrated probability, in [0, 1], that the tag is right; for a name, that the whole
  /// name is (its extent and its type).
  float confidence;
};

/// Tags `text`: tokenizes it, drops whitespace and every token made only of punctuation characters
/// (Unicode general categories P*: ",", "...", "»", "¿"), whatever the model thought of it, and
/// keeps every other token, symbols (S*: "$", "<", "©") included. Joins each recognised name (one
/// or several words) into one span from its first byte to its last, inner spaces included, with
/// "PersonalName", "PlaceName" or "OrganizationName"; every other token gets its lexical class
/// ("Noun", "Verb", ... "OtherWord"). Spans come in text order. Any bytes are accepted: a run of
/// bytes that are not valid UTF-8 is one "OtherWord" span, never part of a name. Names found in
/// one sentence carry to their later mentions in the text (TextNames.h). Time is linear in
/// the length of the text. Thread-safe: the model is loaded once, on first use, and shared
/// read-only by every call.
std::vector<TaggedSpan> tag(std::string_view text);

/// How many spans to make room for before tagging `bytes` bytes into one list: English has one
/// every six bytes or so. One allocation for the whole result, rather than a dozen growing copies
/// of it, each on fresh pages, is a tenth of the time of a long text.
constexpr std::size_t expectedSpans(std::size_t bytes) { return bytes / 5 + 8; }

/// Gives back what `expectedSpans` made room for beyond twice what a list holds (a text of
/// punctuation or of long tokens).
template <typename T>
void trimExpected(std::vector<T>& list) {
  if (list.capacity() > 2 * list.size() + 64) list.shrink_to_fit();
}

/// Receives the spans of one piece of text (a sentence, or a few hundred tokens), in text order.
using SpanSink = std::function<void(std::span<const TaggedSpan>)>;

/// Tags `text` as tag(text) does but hands the spans to `take` piece by piece, so that what the
/// call holds beside the text and what `take` keeps is bounded by the longest sentence (and the
/// names remembered for the rest of the text, at most TextNames::kMaxNames), however
/// long the text or its lines.
void tag(std::string_view text, const SpanSink& take);

/// Whether the compiled-in model is whole; when it is not, tag() reports nothing.
bool modelLoaded();

}  // namespace corvanel::tagger
