// Names across a whole text: a writer names a person, a place or an organisation in full once
// and then shortens it or repeats it ("Tony Blair" ... "Blair"; "the Housing Authority of New
// Orleans (HANO)" ... "HANO"), and the recogniser, reading one sentence at a time, misses or
// mistypes many of the later mentions. TextNames remembers the names found so far in a text and
// gives their later mentions the same type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>

#include "text/tagger/Features.h"
#include "text/tagger/LabelRules.h"

namespace corvanel::tagger {

/// How a name of a text came to be named. A carried name's confidence is read from the margin of
/// the earlier mention it was carried from; a calibration may keep a map of its own for each
/// source (Calibration::nameConfidence's `list`, in this order), and with one map for every name
/// a carried name is as sure as the earlier mention.
enum class NameSource : std::uint8_t {
  kFound,    ///< found by the recogniser, with the type it gives it
  kCarried,  ///< named, or given its type, by an earlier mention spelt alike (in any case)
  /// Named by a short form of an earlier name, its initials or a person's family name: it takes
  /// that name's type alone, so it is right where the type is, whatever the earlier extent.
  kShortened,
};

/// What TextNames::carry() tells of a name at its first token.
struct Mention {
  NameSource source = NameSource::kFound;
  /// For a carried name, the least margin of the earlier mention's labels, which its confidence
  /// is read from (in the name model's integer steps).
  std::int32_t margin = 0;
};

/// The names of one text seen so far, piece by piece, in text order.
class TextNames {
 public:
  /// A name remembered: the label that begins its type, the confidence it was found with, the
  /// margin that confidence was read from, and how a mention that spells it was named by it.
  struct Known {
    std::uint8_t begin;
    float confidence;
    std::int32_t margin;
    NameSource source = NameSource::kCarried;
  };

  /// The most keys remembered of one text (two or three a name: its spelling, its lowered letters
  /// and for a name of several words its initials), so that what a call holds stays bounded
  /// however long the text: the first ones are kept, as a name is most often written out in full
  /// early.
  static constexpr std::size_t kMaxNames = 4096;
  /// The least confidence of a name remembered: a doubtful name would spread its doubt.
  static constexpr float kMinConfidence = 0.3f;

  explicit TextNames(const LabelRules& rules) : rules_(rules), personBegin_(rules.label("B-PER")) {}

  /// Gives the names of a piece the types they had earlier in the text, and names the later
  /// mentions that the recogniser left out: a run of tokens labelled "O" that spells a name
  /// remembered, its first and last tokens capitalised. A mention written in capitals ("TEHRAN"
  /// after "Tehran") is that of the name it spells in any case, and an acronym of the initials of
  /// the capitalised words of a name ("ISS" after "the International Space Station") that of the
  /// name. `mentions` (one per token, each
  /// Mention{} from the caller) receives, at the first token of each name that this changes, the
  /// margin of the earlier mention.
  void carry(std::span<const TokenInfo> tokens, std::span<std::uint8_t> labels,
             std::span<Mention> mentions) const;

  /// Remembers a name found in the piece (tokens [first, last]) with its confidence and the
  /// margin it was read from, and for a personal name of several words its last word alone, the
  /// family name that later mentions use. `source` is how the name came to be named: one named by
  /// a short form is remembered as one, so that its later mentions are read as short forms too
  /// ("CPA" after "CPA" after "Certified Public Accountant").
  void remember(std::span<const TokenInfo> tokens, std::size_t first, std::size_t last, std::uint8_t begin,
                float confidence, std::int32_t margin, NameSource source);

 private:
  static std::uint64_t keyOf(std::span<const TokenInfo> run);
  static std::uint64_t loweredKeyOf(std::span<const TokenInfo> run);
  const Known* find(std::span<const TokenInfo> run) const;
  void add(std::span<const TokenInfo> run, const Known& known);
  void relabel(std::span<std::uint8_t> labels, std::size_t first, std::size_t last, std::uint8_t begin) const;
  std::size_t mentionAt(std::span<const TokenInfo> tokens, std::span<const std::uint8_t> labels,
                        std::size_t at, const Known*& known) const;

  const LabelRules& rules_;
  int personBegin_;
  // Keyed by the spelling of a name, by its lowered letters for mentions written in capitals, and
  // by its initials for its acronym.
  std::unordered_map<std::uint64_t, Known> names_;
};

}  // namespace corvanel::tagger
