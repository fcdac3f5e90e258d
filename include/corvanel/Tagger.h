// The English tagger: every word of a text with its byte offsets, its tag and how sure the
// tagger is of it.
#pragma once

#include <corvanel/Export.h>

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace corvanel {

/// One word of a text as the tagger reads it.
struct TaggedToken {
  std::size_t begin, end;  ///< byte offsets into the text: text.substr(begin, end - begin) is the word
  std::string_view tag;    ///< one of the tag strings below; static storage
  float confidence;        ///< calibrated probability that the tag (for a name: the whole name) is right
};

/// The library's English tagger (the one behind TextProcessing::posTagger), with offsets and
/// confidences:
///
///     using corvanel::Tagger;
///     const std::string_view text = "Tony Blair visited Paris.";
///     for (const corvanel::TaggedToken& t : Tagger::tag(text))
///       std::printf("%.*s %.*s %.2f\n", int(t.end - t.begin), text.data() + t.begin,
///                   int(t.tag.size()), t.tag.data(), t.confidence);
///     // Tony Blair PersonalName 0.93 | visited Verb 0.99 | Paris PlaceName 0.95  (as the model decides)
///
///     std::vector<std::string_view> texts = {...};
///     auto all = Tagger::tagMany(texts, 4);  // all[k] == Tagger::tag(texts[k]), on 4 threads
///
/// Words come in text order, never overlapping, as TextProcessing::posTagger gives them and with
/// the same tags: "Noun", "Verb", "Adjective", "Adverb", "Pronoun", "Determiner", "Particle",
/// "Preposition", "Number", "Conjunction", "Interjection", "OtherWord", or for a name of one or
/// several words, one token over all of them (inner spaces included) tagged "PersonalName",
/// "PlaceName" or "OrganizationName". Whitespace and words made only of punctuation characters
/// (Unicode P*) are not reported; symbols (S*) are. Offsets count bytes of the UTF-8 text, so a
/// word after "café" starts one byte later than its characters suggest; any bytes are accepted,
/// and a run of bytes that are not UTF-8 is one "OtherWord". The whole text is one context for
/// names: a name found once keeps its type on its later mentions, written in capitals too, and a
/// person's family name or an acronym defined in brackets is a name wherever it comes again
/// ("Blair" after "Tony Blair"); texts given to tagMany are apart, as separate calls of tag() are.
///
/// The confidence is the probability that the tag is right, calibrated on text that the model
/// was not trained on: of the words tagged with confidence 0.8, about 80 in 100 are right. For a
/// name it is the probability that the name is right as a whole, its extent and its type.
///
/// The model is compiled into the library, loaded once on first use and shared read-only: every
/// function may run on any number of threads at once. Time is linear in the length of the text.
/// Each thread that has tagged keeps its working buffers (at most about 230 kB, one piece of text
/// of up to 512 tokens) for its next call, and frees them when it ends; tagMany runs on the
/// library's worker threads (Model::predictMany's too), which start on first use and keep theirs
/// until the process exits.
class CORVANEL_API Tagger {
 public:
  Tagger() = delete;

  /// The words of `text` with their tags and confidences, in text order.
  static std::vector<TaggedToken> tag(std::string_view text);

  /// tag() of every text, in the order of `texts`, on `threads` threads (0: one per core; never
  /// more than there are texts). Gives the same as tag() one text after another. Should a thread
  /// fail to start, the others (and the calling thread) do its share; should tagging a text throw
  /// (std::bad_alloc), the other threads stop after their current text and the call rethrows it.
  static std::vector<std::vector<TaggedToken>> tagMany(std::span<const std::string_view> texts,
                                                       unsigned threads = 0);
};

}  // namespace corvanel
