// The tagger's trained model: a read-only view over the bytes that the trainer wrote.
//
// Layout (little-endian; every section starts on an 8-byte boundary):
//
//     "CVNLTAG1"                        8-byte magic
//     u32 sectionCount, u32 0
//     sections, in this order: the lexicon, the class passes, names, optionally the gazetteer,
//     optionally the word rows and optionally the calibration. The class passes share one linear section: a
//     row holds a feature's weights in the first pass and then in the second, so one look-up serves both.
//
//     lexicon section:     u32 1, u32 slotCount, slotCount slots of (u64 key, u64 entry)
//                          (entry: bits 0-23 the classes seen, bits 24-31 the name labels seen,
//                          bits 32-39 the fixed class + 1 or 0, bits 40-47 how often the word was
//                          in a name (LexiconEntry::nameShare); for a lowered form, bits 48-61 the
//                          gazetteer's entry of the word alone and bit 62 set when they hold it
//                          (LexiconEntry::listed); keyed by TokenInfo::exact, and by
//                          lowerKey(TokenInfo::lower) for all spellings of a word together; a key
//                          beside its entry, so that a look-up reads one cache line)
//     linear section:      u32 2, u32 classCount, u32 slotCount, u32 rowCount, u32 namesBytes, u32 0,
//                          names (NUL-terminated, namesBytes in all), u64 slots[slotCount],
//                          i16 weights[rowCount * classCount]
//     gazetteer section:   u32 4, u32 slotCount, u32 slots[slotCount] (padded to 8 bytes)
//                          (slot: bits 14-31 the upper 18 bits of the key, bits 0-13 GazetteerEntry
//                          bits; 0 when empty; keyed by Gazetteer::key over a run of tokens)
//     word rows section:   u32 3, u32 slotCount (the lexicon's), u32 rowCount, u32 width,
//                          u32 neighbourCount, u32 0,
//                          u32 rowOf[slotCount] (per lexicon slot; ~0 for none; padded to 8 bytes),
//                          i32 rows[rowCount * width],
//                          i32 neighbours[neighbourCount * 4 * width]
//                          (a row: the summed weights of a word's own features in the first pass,
//                          the second pass and the names, one after another; rows below
//                          neighbourCount, the frequent words', also have four neighbour rows: the
//                          summed weights of the features that read the word alone when it lies
//                          two before, one before, one after and two after the token scored, each
//                          as wide as a row)
//     calibration section: u32 5, u32 listCount, f32 fixedConfidence, u32 0,
//                          u32 knotCount[listCount] (padded to 8 bytes),
//                          then each list's knots of (i32 margin, f32 confidence), ascending in
//                          margin and never descending in confidence: first the classes', then
//                          the names', one for every name or one for each NameSource
//                          (TextNames.h), in its order (see Calibration)
//
// Hash tables use linear probing from `key & (slotCount - 1)`, slotCount a power of two. The
// lexicon keeps whole keys, 0 for an empty slot. A linear slot holds a feature's upper 32 bits
// (the lower ones chose the slot) above its row number, all ones when empty: half the bytes of a
// whole key and its row, and one cache line to read instead of two. Nothing is copied: the views
// point into the bytes, which must outlive them (beside a linear section's view, parsing builds
// LinearModel's filter, one byte a slot).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "text/tagger/Features.h"
#include "text/tagger/TagRows.h"

namespace corvanel::tagger {

inline constexpr std::string_view kModelMagic = "CVNLTAG1";
inline constexpr std::uint32_t kLexiconSection = 1;
inline constexpr std::uint32_t kLinearSection = 2;
inline constexpr std::uint32_t kWordRowsSection = 3;
inline constexpr std::uint32_t kGazetteerSection = 4;
inline constexpr std::uint32_t kCalibrationSection = 5;
inline constexpr std::uint32_t kNoRow = ~std::uint32_t{0};
inline constexpr std::uint64_t kEmptySlot = ~std::uint64_t{0};
inline constexpr std::uint32_t kNotListedHere = ~std::uint32_t{0};

/// What the training data says of one word.
struct LexiconEntry {
  std::uint32_t classes = 0;  ///< one bit per class the word was seen in; 0 for an unseen word
  std::uint32_t names = 0;    ///< one bit per name label the word was seen with
  int fixed = -1;             ///< the class of a frequent word never seen in another, or -1
  /// How often the word lay inside a name, in buckets of share and count (0 for never seen in
  /// annotated text); the trainer defines the buckets.
  std::uint32_t nameShare = 0;
  std::uint32_t slot = kNoRow;  ///< where the lexicon keeps the word, kNoRow when it does not
  /// For a lowered form, the gazetteer's entry (GazetteerEntry bits) of the word alone, so that
  /// a known word needs no look-up there; kNotListedHere when the lexicon does not keep it.
  std::uint32_t listed = kNotListedHere;
};

/// LexiconEntry::nameShare of a word seen in annotated text: 1 + 3 × the bucket of the share of
/// its occurrences that lay inside a name (0 for none; the trainer defines the others) + the
/// bucket of its count (0 to 2).
constexpr std::uint32_t nameShareOf(std::uint32_t shareBucket, std::uint32_t countBucket) {
  return 1 + 3 * shareBucket + countBucket;
}

/// Whether a LexiconEntry::nameShare tells of a word seen in annotated text and never inside a
/// name.
constexpr bool neverNamed(std::uint32_t nameShare) {
  return nameShare >= nameShareOf(0, 0) && nameShare <= nameShareOf(0, 2);
}

/// The words of the training data, keyed by TokenInfo::exact.
class Lexicon {
 public:
  LexiconEntry find(std::uint64_t wordHash) const noexcept;
  /// Asks for the slot where find(wordHash) begins, so that the reads of many words overlap.
  void prefetch(std::uint64_t wordHash) const noexcept {
    if (slots_) __builtin_prefetch(slots_ + (wordHash & mask_) * 16);
  }
  std::uint32_t slotCount() const noexcept { return static_cast<std::uint32_t>(mask_ + 1); }
  /// The most slots one look-up reads: the table's longest run of occupied slots and the empty
  /// slot that ends it. The table is written once, so no text can make a look-up cost more.
  std::size_t longestProbe() const noexcept;

  /// The key under which the lexicon files a word's lowered form.
  static constexpr std::uint64_t lowerKey(std::uint64_t lowerHash) noexcept {
    return combine(lowerHash, 0x10e7);
  }

 private:
  friend class ModelReader;
  friend struct Model;
  const unsigned char* slots_ = nullptr;  // 16 bytes a slot: the key, then its entry
  std::uint64_t mask_ = 0;
};

/// What the gazetteer keeps of a run of tokens (a slot's low kGazetteerEntryBits, 14, bits).
enum GazetteerEntry : std::uint32_t {
  kListedPerson = 1u << 0,         ///< the run is a listed personal name
  kListedPlace = 1u << 1,          ///< a listed place name
  kListedOrganization = 1u << 2,   ///< a listed organisation name
  kListedLonger = 1u << 3,         ///< the run begins a longer listed name
  kListedFirstName = 1u << 4,      ///< one token: a common given name
  kListedSurname = 1u << 5,        ///< one token: a common family name
  kListedProperWord = 1u << 6,     ///< one token: the dictionary has it capitalised only
  kTrainedPerson = 1u << 7,        ///< the run was a personal name in the training data
  kTrainedPlace = 1u << 8,         ///< a place name there
  kTrainedOrganization = 1u << 9,  ///< an organisation name there
  // One token: the word classes a dictionary gives the word or the lemma it inflects.
  kDictionaryNoun = 1u << 10,
  kDictionaryVerb = 1u << 11,
  kDictionaryAdjective = 1u << 12,
  kDictionaryAdverb = 1u << 13,
};

/// The name types of a GazetteerEntry: the outside lists' and the training data's.
inline constexpr std::uint32_t kListedNameTypes = kListedPerson | kListedPlace | kListedOrganization |
                                                  kTrainedPerson | kTrainedPlace | kTrainedOrganization;

/// Where the dictionary's classes sit in a GazetteerEntry (four bits: noun, verb, adjective,
/// adverb).
inline constexpr unsigned kDictionaryShift = 10;

/// The bits of a slot that hold GazetteerEntry bits; the rest is the key's fingerprint.
inline constexpr std::uint32_t kGazetteerEntryBits = 14;

/// Longest run of tokens that the gazetteer is asked about.
inline constexpr std::size_t kMaxListedRun = 6;

/// Runs of tokens (lowered, cut as the tokenizer cuts text) that name lists outside the training
/// data hold, so that a name never seen in training can still be recognised, and the names of
/// the training data, so that a name of several tokens is known as a whole.
class Gazetteer {
 public:
  /// The GazetteerEntry bits of the run whose key is `key`, 0 when it is not listed.
  std::uint32_t find(std::uint64_t key) const noexcept;
  /// Asks for the slot where find(key) begins, so that the reads of many runs overlap.
  void prefetch(std::uint64_t key) const noexcept {
    if (slots_) __builtin_prefetch(slots_ + (key & mask_) * 4);
  }
  bool empty() const noexcept { return slots_ == nullptr; }
  /// The most slots one look-up reads: the table's longest run of occupied slots and the empty
  /// slot that ends it. The table is written once, so no text can make a look-up cost more.
  std::size_t longestProbe() const noexcept;

  /// The key of a one-token run, from TokenInfo::lower.
  static constexpr std::uint64_t key(std::uint64_t lowerHash) noexcept {
    return combine(0x6a2e77, lowerHash);
  }
  /// The key of a run extended by one token.
  static constexpr std::uint64_t extend(std::uint64_t runKey, std::uint64_t lowerHash) noexcept {
    return combine(runKey, lowerHash);
  }
  /// What a slot keeps of a key besides the bits: its upper 18 bits, never all zero.
  static constexpr std::uint32_t fingerprint(std::uint64_t key) noexcept {
    const auto f = static_cast<std::uint32_t>(key >> (32 + kGazetteerEntryBits));
    return f == 0 ? 1 : f;
  }

 private:
  friend class ModelReader;
  const unsigned char* slots_ = nullptr;
  std::uint64_t mask_ = 0;
};

/// A linear classifier: one row of integer weights per known feature, one weight per class.
///
/// Most features looked up are not in the model (pairs of words never seen together), and a
/// look-up that fails reads the slots up to an empty one. So that such a look-up need not read
/// the slots themselves, parsing keeps a filter of one byte a slot: 0 for an empty slot, else 8
/// more bits of the slot's feature. A look-up walks the filter, an eighth of the slots' size, which
/// stays in the cache, and reads a slot only where its byte matches: it finds exactly what walking
/// the slots would.
class LinearModel {
 public:
  std::size_t classCount() const noexcept { return names_.size(); }
  std::string_view className(std::size_t c) const noexcept { return names_[c]; }
  /// Adds the rows of `features` into `scores` (classCount() entries, zeroed by the caller).
  void score(std::span<const Feature> features, std::span<std::int32_t> scores) const noexcept;
  /// The most slots one look-up reads: the table's longest run of occupied slots and the empty
  /// slot that ends it. The table is written once, so no text can make a look-up cost more.
  std::size_t longestProbe() const noexcept;

 private:
  friend class ModelReader;
  // The row of feature `f`, nullopt when the model lacks it; inline in score().
  std::optional<std::uint32_t> rowOf(Feature f) const noexcept;

  std::vector<std::string_view> names_;
  // Per slot: 0 when empty, else filterByte() of its feature; then the first slots' bytes again.
  std::vector<std::uint8_t> filter_;
  const unsigned char* slots_ = nullptr;
  const unsigned char* weights_ = nullptr;
  std::uint64_t mask_ = 0;
  std::uint32_t rowCount_ = 0;
};

/// What the model keeps summed for one known word (WordRows::find), each `WordRows::width()`
/// 32-bit weights a row.
struct StoredRows {
  const unsigned char* own = nullptr;  ///< the word's own features; nullptr for none
  const unsigned char* around =
      nullptr;  ///< four rows, the word as each neighbour (kNeighbourOffsets); nullptr for none
};

/// For each word of the lexicon, the summed weights of its own features in every pass, and for
/// frequent words those of the features that read them as a neighbour.
class WordRows {
 public:
  /// The rows of the word in lexicon slot `slot`.
  StoredRows find(std::uint32_t slot) const noexcept;
  /// Asks for what find(slot) reads first, so that the reads of many words overlap.
  void prefetch(std::uint32_t slot) const noexcept {
    if (slot < slots_) __builtin_prefetch(rowOf_ + std::size_t{slot} * 4);
  }
  std::size_t width() const noexcept { return width_; }

 private:
  friend class ModelReader;
  const unsigned char* rowOf_ = nullptr;
  const unsigned char* rows_ = nullptr;
  const unsigned char* neighbours_ = nullptr;
  std::uint32_t slots_ = 0;
  std::uint32_t neighbourCount_ = 0;
  std::size_t width_ = 0;
};

/// Turns how sure the model was of a decision (its margin: the chosen score less the best other
/// one, see Decode.h) into the probability that the decision is right, as measured on text that
/// the model was not trained on. Between two knots the confidence is interpolated linearly; below
/// the first and above the last it is theirs.
class Calibration {
 public:
  /// The probability that a token's class is right, from its margin in the second pass;
  /// `fixed` for a word that the lexicon fixes to its class.
  float classConfidence(std::int32_t margin, bool fixed) const noexcept;
  /// The probability that a name is right, its words, their extent and its type, from the
  /// smallest margin of its words' labels, by the names' list `list` (0 for the first after the
  /// classes': the tagger keeps one for each way a name of a text comes to be named, in the
  /// order of NameSource in TextNames.h). A calibration with fewer lists serves the lists after
  /// its last with that one.
  float nameConfidence(std::int32_t margin, std::size_t list) const noexcept;
  /// Whether the model carries no calibration; the confidences are then a plain logistic of the
  /// margin, right in order but not in value.
  bool empty() const noexcept { return lists_.empty(); }

  /// The most lists a calibration holds: the classes' and the names'.
  static constexpr std::size_t kMaxLists = 16;

 private:
  friend class ModelReader;
  struct Knots {
    const unsigned char* bytes;
    std::uint32_t count;
  };
  std::vector<Knots> lists_;  // the classes', then the names'
  float fixed_ = 1;
};

/// The whole model, as views into its bytes.
struct Model {
  Lexicon lexicon;
  LinearModel passes;  ///< both class passes: classes 0..n-1 the first, n..2n-1 the second
  LinearModel names;
  Gazetteer gazetteer;      ///< empty when the file has none
  WordRows words;           ///< empty when the file has no word rows
  Calibration calibration;  ///< empty when the file has none
  TagRows tagRows;          ///< summed from `passes` and `names` when the bytes are parsed

  /// The number of lexical classes (the universal part-of-speech tags).
  std::size_t classCount() const noexcept { return passes.classCount() / 2; }
  std::string_view className(std::size_t c) const noexcept { return passes.className(c); }

  /// Checks the layout and builds the views; nullopt when the bytes are not a whole model.
  static std::optional<Model> parse(std::span<const unsigned char> bytes);
};

}  // namespace corvanel::tagger
