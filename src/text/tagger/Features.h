// Feature extraction shared by the tagger at run time and by its trainer: both must turn a token
// sequence into exactly the same hashed features, so this is the one place that defines them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace corvanel::tagger {

/// A feature is a 64-bit hash of its template and its parts; 0 is never produced, so a hash table
/// can use 0 for an empty slot.
using Feature = std::uint64_t;

/// Combines two hashes; the result is well mixed and never 0.
constexpr std::uint64_t combine(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t x = a * 0x9e3779b97f4a7c15ULL ^ (b + 0x632be59bd9b4e019ULL);
  x ^= x >> 31;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 29;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 32;
  return x | 1;
}

/// Hashes a byte string (FNV-1a, then mixed); stable across platforms.
std::uint64_t hashBytes(std::string_view bytes) noexcept;

/// What the feature templates read of one token, computed once per token.
struct TokenInfo {
  std::uint64_t exact = 0;  ///< the token as written
  std::uint64_t lower = 0;  ///< ASCII letters lowered
  // The affixes are no hashes but their bytes (see describe()); a feature mixes them.
  std::uint64_t prefix[3] = {};  ///< first 1..3 bytes, lowered, with their length
  std::uint64_t suffix[4] = {};  ///< last 1..4 bytes, lowered, with their length and the one asked
  std::uint64_t shape = 0;       ///< letter case, digits and other characters, runs cut to two
  std::uint64_t stem[4] = {};    ///< `lower` of the token less its last 1..4 bytes (0 if too short)
  std::uint32_t flags = 0;       ///< TokenFlag bits
  /// The token's capital ASCII letters, the first in the lowest byte; 0 when it has none or
  /// more than eight (an acronym's letters, and the initial of a word it may stand for).
  std::uint64_t capitals = 0;
  // Filled from the model's lexicon: one bit per class or name label, 0 for an unseen word.
  std::uint32_t classes = 0;          ///< classes of this spelling in the training data
  std::uint32_t lowerClasses = 0;     ///< classes of all spellings of the word together
  std::uint32_t names = 0;            ///< name labels of this spelling
  std::uint32_t nameShare = 0;        ///< how often this spelling lay inside a name (LexiconEntry)
  std::uint32_t lowerNames = 0;       ///< name labels of all spellings of the word together
  std::uint32_t lowerNameShare = 0;   ///< how often any spelling of the word lay inside a name
  std::uint32_t stemClasses[4] = {};  ///< for an unseen word: the classes of each stem's lowered form
  // Filled from the model's gazetteer (ListedMark bits): the listed runs of tokens around it.
  std::uint32_t listed = 0;
  /// Also from the gazetteer: the dictionary's classes of the word (noun, verb, adjective and
  /// adverb bits, in that order; 0 when the dictionary does not have it).
  std::uint32_t dictionaryClasses = 0;
};

/// How a token stands in the runs of tokens that the model's gazetteer lists. Each of the first
/// three groups holds six bits: personal, place and organisation names of the outside lists,
/// then the same of the training data.
enum ListedMark : std::uint32_t {
  kListedAlone = 1u << 0,    ///< the token by itself is a listed name (6 bits)
  kListedBegins = 1u << 6,   ///< the token begins a listed name of two tokens or more (6 bits)
  kListedInside = 1u << 12,  ///< the token continues a listed name (6 bits)
  kListedGiven = 1u << 18,   ///< a common given name
  kListedFamily = 1u << 19,  ///< a common family name
  kListedProper = 1u << 20,  ///< a word that the dictionary has capitalised only
};

/// Whether a stem is worth looking up: long enough to be a word of its own.
inline constexpr std::size_t kMinStem = 3;

/// Properties of a token that the name recogniser reads as features.
enum TokenFlag : std::uint32_t {
  kHasDigit = 1u << 0,
  kHasUpper = 1u << 1,
  kAllUpper = 1u << 2,
  kInitialUpper = 1u << 3,
  kHasHyphen = 1u << 4,
  kNonAscii = 1u << 5,
  kHasLower = 1u << 6,
  // Of the sentence as a whole (describeSentence): whether its capitals can tell names apart.
  kSentenceNoUpper = 1u << 7,   ///< no capital letter anywhere
  kSentenceAllUpper = 1u << 8,  ///< no small letter anywhere
  kSentenceTitle = 1u << 9,     ///< most of its words capitalised, as in a heading
};

/// The sentence flags of TokenInfo::flags.
inline constexpr std::uint32_t kSentenceFlags = kSentenceNoUpper | kSentenceAllUpper | kSentenceTitle;

/// Describes one token (all but what comes from the model's lexicon); the cost is linear in its
/// length.
TokenInfo describe(std::string_view token) noexcept;

/// Adds to every token of a sentence the flags of the sentence as a whole (kSentenceFlags).
void describeSentence(std::span<TokenInfo> tokens) noexcept;

/// Tag value that stands for "no token here" (before the first or after the last token).
inline constexpr int kNoTag = -1;

/// Which of a token's features the caller takes from the model's stored rows (WordRows) and so
/// leaves out of the lists: the token's own, and those that read nothing but one neighbour.
struct Summed {
  bool word = false;
  /// The neighbours two before, one before, one after and two after the token (kNeighbourOffsets).
  bool neighbour[4] = {};
  /// The features that read nothing but tags and labels (TagGroup), which come from TagRows.
  bool tags = false;
};

/// The groups of features that read nothing but the tags or labels around a token, summed by
/// TagRows into a table of each group's two values: a class or a label as its index + 1, and 0
/// for none (beyond the text, or before the first label).
enum class TagGroup {
  kLeft,         ///< the classes of the two tokens before (t1, t2)
  kRight,        ///< the first pass's classes of the two tokens after (r1, r2)
  kAround,       ///< the classes of the token before and of the one after (t1, r1)
  kNameLeft,     ///< names: the classes of the token before and of the token (c-1, c0)
  kNameRight,    ///< names: the classes of the token and of the one after (c0, c+1)
  kNameNext2,    ///< names: the class of the token two after (c+2, 0)
  kNameLabel,    ///< names: the label before and the token's class (l-1, c0)
  kNameTwoBack,  ///< names: the labels of the two tokens before (l-1, l-2)
};

/// Appends the features of `group` for the values `a` and `b`.
void tagGroupFeatures(TagGroup group, std::uint64_t a, std::uint64_t b, std::vector<Feature>& out);

/// Where each neighbour of Summed::neighbour lies from the token.
inline constexpr int kNeighbourOffsets[4] = {-2, -1, 1, 2};

/// Appends the lexical-class features of a token that read nothing but its neighbour number
/// `which` of kNeighbourOffsets, `token`. The model keeps their summed weights for frequent words.
void classNeighbourFeatures(const TokenInfo& token, std::size_t which, std::vector<Feature>& out);

/// The same for the name features (nameContextFeatures).
void nameNeighbourFeatures(const TokenInfo& token, std::size_t which, std::vector<Feature>& out);

/// Appends the lexical-class features that read nothing but the token itself. The model keeps
/// their summed weights for every word it knows, so that a known word costs one look-up for them.
void classWordFeatures(const TokenInfo& token, std::vector<Feature>& out);

/// Appends the lexical-class features of token `i` to `out`: its own (classWordFeatures) and
/// those of its context, less those that `summed` names. `left` holds the classes already chosen
/// for tokens 0..i-1; `right`, when not empty, holds a first pass's classes for every token (read
/// for i+1 and i+2), which turns on the second pass's right-context templates.
void classFeatures(std::span<const TokenInfo> tokens, std::size_t i, std::span<const std::uint8_t> left,
                   std::span<const std::uint8_t> right, Summed summed, std::vector<Feature>& out);

/// Appends the second pass's right-context templates of token `i` (part of classFeatures when
/// `right` is not empty), less those of TagGroup::kRight and kAround when `summed.tags`; `left`
/// is read for i-1 only.
void classRightFeatures(std::span<const TokenInfo> tokens, std::size_t i, std::span<const std::uint8_t> left,
                        std::span<const std::uint8_t> right, std::vector<Feature>& out, Summed summed = {});

/// Appends the name features that read nothing but the token itself (see classWordFeatures).
void nameWordFeatures(const TokenInfo& token, std::vector<Feature>& out);

/// Appends the name features of token `i` that do not depend on the labels chosen before it:
/// its own (nameWordFeatures) and those of its context, less those that `summed` names.
/// `classes` holds the lexical class of every token.
void nameContextFeatures(std::span<const TokenInfo> tokens, std::size_t i,
                         std::span<const std::uint8_t> classes, Summed summed, std::vector<Feature>& out);

/// Appends the name features of token `i` that read the label of the token before it (kNoTag
/// before the first token), less those of TagGroup::kNameLabel when `summed.tags`.
void namePreviousFeatures(std::span<const TokenInfo> tokens, std::size_t i,
                          std::span<const std::uint8_t> classes, int previous, std::vector<Feature>& out,
                          Summed summed = {});

/// The name feature that reads the labels of the two tokens before the current one.
Feature nameTwoBackFeature(int previous, int beforePrevious);

/// Appends the name features of token `i` that read the labels of the two tokens before it:
/// namePreviousFeatures and nameTwoBackFeature.
void nameHistoryFeatures(std::span<const TokenInfo> tokens, std::size_t i,
                         std::span<const std::uint8_t> classes, int previous, int beforePrevious,
                         std::vector<Feature>& out);

}  // namespace corvanel::tagger
