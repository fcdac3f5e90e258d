// Text functions: cleaning, stop word removal, word n-grams and the Dice score of two sentences.
#pragma once

#include <corvanel/CountedSet.h>
#include <corvanel/Export.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

/// One word of a text with the tag that the English tagger gave it: its lexical class ("Noun",
/// "Verb", ...) or, for a proper name, its name type ("PersonalName", "PlaceName",
/// "OrganizationName"). `word` is the exact substring of the text that the tagger reported as one
/// token, inner spaces of a multi-word name included; `tag` is absent when the tagger reported
/// the token without one.
struct TaggedWord {
  std::string word;
  std::optional<std::string> tag;
};

/// Stateless functions on English sentences, for building classifier features and comparing
/// sentences:
///
///     using corvanel::TextProcessing;
///     TextProcessing::strip("  hello world \n");               // "hello world"
///     TextProcessing::removeStopwords("the cat sat on the mat"); // "cat sat mat"
///     TextProcessing::removePunctuations("Hello, world!");      // "Hello world"
///     TextProcessing::bigrams("a b c");                         // {"a-b", "b-c"}
///     TextProcessing::trigrams("a b c d");                      // {"a-b-c", "b-c-d"}
///     TextProcessing::getDiceScore("a b", "b c");               // 0.5f
///     TextProcessing::posTagger("Hello, world!");  // {"Hello", "Interjection"}, {"world", "Noun"}
///
/// Words. Every function that works on words cuts its text at each space U+0020 and at nothing
/// else: a tab, a line break or a no-break space does not cut. n spaces give n + 1 pieces, so two
/// adjacent spaces, a leading and a trailing space each give an empty piece, and the empty string
/// is one empty piece. The functions do not trim, fold case or normalise before cutting, and they
/// compare pieces exactly (byte for byte).
///
/// Characters. Text is UTF-8. Letters are the Unicode general categories L* and M* (letters of
/// every script, ideographs and combining marks); whitespace is Z* (U+0020, the no-break space
/// U+00A0, U+2028, ...), U+0009 to U+000D and U+0085. A byte that is not part of well-formed
/// UTF-8 counts as one character that is neither a letter nor whitespace.
///
/// Every function runs in time linear in its input, keeps no state and may run on any number of
/// threads at once. None of them throws (short of running out of memory) or reports an error.
class CORVANEL_API TextProcessing {
 public:
  TextProcessing() = delete;

  /// Every pair of neighbouring pieces joined by a hyphen-minus, in text order: n pieces give
  /// n - 1 bigrams, fewer than 2 pieces none. Nothing is escaped: "a  b" (two spaces) gives
  /// {"a-", "-b"}.
  static TokenList bigrams(std::string_view text);

  /// Every run of three neighbouring pieces joined by hyphen-minus, in text order: n pieces give
  /// n - 2 trigrams, fewer than 3 pieces none. "a  b" (two spaces) gives {"a--b"}.
  static TokenList trigrams(std::string_view text);

  /// Every word of the text with its tag, in text order, as the library's English tagger reads
  /// it (a statistical tagger trained on a treebank of web English; its model is compiled into
  /// the library and loaded once, on first use).
  ///
  /// The text is cut into words the way the treebank cuts English: punctuation apart from words,
  /// clitics split ("don't" gives "do" and "n't"), numbers, times, web and e-mail addresses,
  /// abbreviations and emoticons whole. Whitespace is not reported, and neither is a word made
  /// only of punctuation characters (Unicode general categories P*: ",", "...", "»", "¿", "&",
  /// "%", ":)"); every other word is, symbols (S*: "$", "+", "<", "©") included. This is decided
  /// by character, not by the model. A proper name of one or several words comes as one tagged
  /// word spanning them all, inner spaces included, tagged "PersonalName", "PlaceName" or
  /// "OrganizationName"; every other word is tagged with its lexical class: "Noun", "Verb",
  /// "Adjective", "Adverb", "Pronoun", "Determiner", "Particle", "Preposition", "Number",
  /// "Conjunction", "Interjection" or "OtherWord". Each `word` is the exact substring of the text and every
  /// result has a tag. The tags are what the model decides, so they are right most of the time,
  /// not always (about 96 words in 100 on held-out text). The whole text is one context for
  /// names: a name found once keeps its type on its later mentions in the text (written in
  /// capitals too: "TEHRAN" after "Tehran"), and a person's family name or an acronym defined in
  /// brackets is a name wherever it comes again ("Blair" after "Tony Blair", "HANO" after "the
  /// Housing Authority of New Orleans (HANO)").
  ///
  /// Any bytes are accepted: a run of bytes that are not valid UTF-8 is one word, tagged
  /// "OtherWord" and never part of a name. Time is linear in the length of the text, and what a
  /// call holds beside its result is bounded by the longest sentence and a fixed number of names
  /// remembered, not by the text.
  static std::vector<TaggedWord> posTagger(std::string_view text);

  /// The text without its leading and trailing whitespace; characters inside are kept. An absent
  /// text gives an absent result.
  static std::optional<std::string> strip(std::optional<std::string_view> text);

  /// The pieces that are not stop words (see StopWords), each followed by one space, then
  /// stripped. Kept pieces keep their order and a run of k spaces between kept words stays k
  /// spaces. Only an exact match is removed: "The", "the," or "don’t" (with U+2019) stay. The
  /// table is always the built-in one; a table set on a StopWords object changes nothing here.
  static std::string removeStopwords(std::string_view text);

  /// The text with every character that is not a letter deleted from every piece, each cleaned
  /// piece followed by one space, then stripped. A piece without letters leaves an empty place
  /// ("it's 2020 now" gives "its  now", two spaces); words parted by a tab or a line break fuse.
  static std::string removePunctuations(std::string_view text);

  /// The Dice similarity of two sentences: twice the number of distinct pieces that both hold,
  /// divided by the number of pieces of both, repeats and empty pieces included, in 32-bit float
  /// arithmetic. "a a" against itself scores 0.5, two empty strings 1. An absent text adds no
  /// pieces (the empty string adds one empty piece); when both are absent the quotient is
  /// 0 / 0 and the result is NaN.
  static float getDiceScore(std::optional<std::string_view> first, std::optional<std::string_view> second);
};

}  // namespace corvanel
