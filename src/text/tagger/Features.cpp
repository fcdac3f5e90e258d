#include "text/tagger/Features.h"

#include <algorithm>
#include <array>
#include <bit>

#include "common/Ascii.h"

namespace corvanel::tagger {
namespace {

// Template identifiers: each feature hash starts from one, so equal parts under different
// templates give different features. The numbers are part of the model format; a template that
// is no longer used keeps its number ("Unused") so that the others keep theirs.
enum Template : std::uint64_t {
  kBias = 1,
  kWord,
  kLower,
  kPrefix1,
  kSuffix1 = kPrefix1 + 3,
  kShapeUnused = kSuffix1 + 4,
  kPrevLower,
  kPrev2Lower,
  kNextLower,
  kNext2Lower,
  kPrevSuffix3,
  kNextSuffix3,
  kPrevNextShape,
  kPrevWordPair,
  kNextWordPair,
  kPrevTag,
  kPrev2Tags,
  kPrevTagWordUnused,
  kPrevTagSuffix,
  kFirstShape,
  kNextTag,
  kNext2Tags,
  kAroundTags,
  kNextTagWord,
  kClassesUnused,
  kPrevClasses,
  kNextClasses,
  kNext2Classes,
  kClassesPrevTag,
  kClassesSuffix,
  kPrev2WordPair,
  kNext2WordPair,
  kPrevTagNextWordUnused,
  kLowerClasses,
  kLowerClassesShape,
  kStemClasses,
  kAroundTagsWordUnused,
  kNextTagNextWord,
  kNext2TagsWord,
  kPrev2TagsWord,
  kSuffix5Unused,
  kWordNextClasses,
  kPrevClassesWord,
  kDictionaryClasses,
  kDictionaryClassesSuffix,
  kDictionaryClassesPrevTag,
  kKnownDictionaryClasses,
  kNameWord = 100,
  kNameLower,
  kNameShape,
  kNameSuffix2,
  kNameSuffix3,
  kNamePrefix2,
  kNamePrevWord,
  kNameNextWord,
  kNamePrev2Lower,
  kNameNext2Lower,
  kNamePrevShape,
  kNameNextShape,
  kNameShapes3Unused,
  kNameClass,
  kNamePrevClass,
  kNameNextClass,
  kNameClassPair,
  kNameNextClassPair,
  kNamePrev2Class,
  kNameNext2Class,
  kNamePrevLabel,
  kNamePrev2Labels,
  kNamePrevLabelWordUnused,
  kNamePrevLabelClass,
  kNamePrevLabelShape,
  kNamePrevLowerPair,
  kNameNextLowerPair,
  kNameFlags,
  kNameBias,
  kNameClasses,
  kNameLabels,
  kNamePrevLabels,
  kNameNextLabels,
  kNameLowerClasses,
  kNameLabelsPrevLabel,
  kNameListed,
  kNameListedBit,
  kNamePrevListed,
  kNameNextListed,
  kNameListedPrevLabel,
  kNamePrefix3,
  kNameSuffix4,
  kNameFirst,
  kNamePrevSuffix3,
  kNameNextSuffix3,
  kNameShare,
  kNameLowerLabels,
  kNameShareShape,
  kNamePrevShare,
  kNameNextShare,
  kNameSentenceWord,
  kNameDictionary,
  kNameRunLast,
};

// Hashes that stand for a neighbour beyond either end of the text.
constexpr std::uint64_t kBeforeStart = 0x5eed0001;
constexpr std::uint64_t kAfterEnd = 0x5eed0002;

// A neighbour beyond either end of the text: `hash` for every hashed part of the token, and
// `classes` for its lexicon bits, which no word has.
TokenInfo paddingToken(std::uint64_t hash, std::uint32_t classes) {
  TokenInfo t;
  t.exact = t.lower = t.shape = hash;
  t.classes = t.lowerClasses = t.names = classes;
  std::fill(std::begin(t.prefix), std::end(t.prefix), hash);
  std::fill(std::begin(t.suffix), std::end(t.suffix), hash);
  return t;
}

const TokenInfo& padding(bool before) {
  static const TokenInfo kBefore = paddingToken(kBeforeStart, 1u << 30);
  static const TokenInfo kAfter = paddingToken(kAfterEnd, 1u << 31);
  return before ? kBefore : kAfter;
}

// The token at i + offset, or the padding beyond either end.
const TokenInfo& at(std::span<const TokenInfo> tokens, std::size_t i, int offset) {
  const auto j = static_cast<std::ptrdiff_t>(i) + offset;
  if (j < 0) return padding(true);
  if (j >= static_cast<std::ptrdiff_t>(tokens.size())) return padding(false);
  return tokens[static_cast<std::size_t>(j)];
}

// The tag at i + offset in `tags`, or kNoTag beyond its ends (shifted so it hashes apart from 0).
std::uint64_t tagAt(std::span<const std::uint8_t> tags, std::size_t i, int offset) {
  const auto j = static_cast<std::ptrdiff_t>(i) + offset;
  if (j < 0 || j >= static_cast<std::ptrdiff_t>(tags.size())) return 0;
  return std::uint64_t{tags[static_cast<std::size_t>(j)]} + 1;
}

// A feature's hash: the template and each part times an odd constant of its own, summed, then
// mixed once so that the slot bits and the check bits of the result read every bit of the sum
// (chained combine() calls would mix once a part). 0 becomes 1: no feature is 0.
constexpr std::uint64_t kTemplateFactor = 0x9e3779b97f4a7c15ULL;
constexpr std::uint64_t kPartFactors[3] = {0xc2b2ae3d27d4eb4fULL, 0x165667b19e3779f9ULL,
                                           0xd6e8feb86659fd93ULL};

constexpr Feature mixed(std::uint64_t x) {
  x ^= x >> 32;
  x *= 0xd6e8feb86659fd93ULL;
  x ^= x >> 32;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 29;
  return x + (x == 0);
}

Feature feature(Template t, std::uint64_t a) { return mixed(t * kTemplateFactor + a * kPartFactors[0]); }
Feature feature(Template t, std::uint64_t a, std::uint64_t b) {
  return mixed(t * kTemplateFactor + a * kPartFactors[0] + b * kPartFactors[1]);
}
Feature feature(Template t, std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  return mixed(t * kTemplateFactor + a * kPartFactors[0] + b * kPartFactors[1] + c * kPartFactors[2]);
}

constexpr char shapeOf(unsigned char c) {
  if (ascii::isUpper(c)) return 'X';
  if (ascii::isLower(c)) return 'x';
  if (ascii::isDigit(c)) return 'd';
  if (c >= 0x80) return 'u';
  return static_cast<char>(c);
}

// What the gazetteer says of a token and its neighbours. Each mark also stands alone, with the
// token's capitalisation, so that a mark learnt in one combination serves in the others.
void nameListedFeatures(const TokenInfo& w, const TokenInfo& p1, const TokenInfo& n1,
                        std::vector<Feature>& out) {
  out.push_back(feature(kNameListed, w.listed, w.flags & (kInitialUpper | kAllUpper | kSentenceNoUpper)));
  out.push_back(feature(kNamePrevListed, p1.listed, w.listed));
  out.push_back(feature(kNameNextListed, w.listed, n1.listed));
  for (std::uint32_t bits = w.listed; bits != 0; bits &= bits - 1)
    out.push_back(feature(kNameListedBit, static_cast<std::uint64_t>(std::countr_zero(bits)),
                          w.flags & (kInitialUpper | kSentenceNoUpper)));
}

}  // namespace

std::uint64_t hashBytes(std::string_view bytes) noexcept {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return combine(h, bytes.size());
}

namespace {

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

// What describe() reads of a byte, from one look-up: its lowered form, its mark in the shape
// (shapeOf) and what kind of byte it is.
enum ByteKind : std::uint8_t {
  kUpperByte = 1,
  kLowerByte = 2,
  kDigitByte = 4,
  kHyphenByte = 8,
  kNonAsciiByte = 16,
  kContinuationByte = 32,  // of a UTF-8 sequence: no mark of its own in the shape
};
struct ByteTraits {
  unsigned char lower;
  char mark;
  std::uint8_t kinds;
};

constexpr std::array<ByteTraits, 256> kByteTraits = [] {
  std::array<ByteTraits, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    const auto c = static_cast<unsigned char>(b);
    std::uint8_t kinds = 0;
    if (ascii::isUpper(c)) kinds |= kUpperByte;
    if (ascii::isLower(c)) kinds |= kLowerByte;
    if (ascii::isDigit(c)) kinds |= kDigitByte;
    if (c == '-') kinds |= kHyphenByte;
    if (c >= 0x80) kinds |= kNonAsciiByte;
    if (c >= 0x80 && c < 0xC0) kinds |= kContinuationByte;
    table[b] = {ascii::toLower(c), shapeOf(c), kinds};
  }
  return table;
}();

}  // namespace

TokenInfo describe(std::string_view token) noexcept {
  TokenInfo info;
  const std::size_t size = token.size();
  // One pass over the bytes: the hashes of the token as written and lowered, the shape (bounded),
  // the flags; affixes read a few bytes at either end, so a huge token costs no more than its
  // length.
  std::uint64_t exact = kFnvOffset, lower = kFnvOffset;
  std::uint64_t lowerAt[5] = {};  // the lowered hash state after bytes size-4 .. size (stems)
  char shape[16];
  std::size_t shapeSize = 0;
  std::uint8_t kinds = 0;
  std::uint64_t capitals = 0;
  std::size_t capitalCount = 0;
  for (std::size_t k = 0; k < size; ++k) {
    const auto c = static_cast<unsigned char>(token[k]);
    const ByteTraits traits = kByteTraits[c];
    if ((traits.kinds & kUpperByte) && capitalCount++ < 8)
      capitals |= std::uint64_t{c} << (8 * (capitalCount - 1));
    if (k + 4 >= size) lowerAt[k + 4 - size] = lower;
    exact = (exact ^ c) * kFnvPrime;
    lower = (lower ^ traits.lower) * kFnvPrime;
    kinds |= traits.kinds;
    if (traits.kinds & kContinuationByte) continue;  // one mark per character
    const char mark = traits.mark;
    if (shapeSize >= 2 && shape[shapeSize - 1] == mark && shape[shapeSize - 2] == mark) continue;
    if (shapeSize < sizeof shape) shape[shapeSize++] = mark;
  }
  info.exact = combine(exact, size);
  info.lower = combine(lower, size);
  // stem[n-1] drops n bytes; lowerAt[4 - n] is the state after size - n bytes.
  for (std::size_t n = 1; n <= 4; ++n)
    if (size >= n + kMinStem) info.stem[n - 1] = combine(lowerAt[4 - n], size - n);
  // Affixes are at most four bytes: each is its lowered bytes as they stand, with its length (a
  // feature mixes them as it mixes a hash). A token shorter than a prefix has the prefix of its
  // whole length; a suffix keeps the length asked for too, so a short token's suffixes differ.
  const auto loweredAt = [&](std::size_t k) -> std::uint64_t {
    return kByteTraits[static_cast<unsigned char>(token[k])].lower;
  };
  std::uint64_t head = 0, tail = 0;
  for (std::size_t n = 1; n <= 4; ++n) {
    const std::size_t length = std::min(n, size);
    if (n <= size) {
      head |= loweredAt(n - 1) << (8 * (n - 1));
      tail |= loweredAt(size - n) << (8 * (n - 1));
    }
    if (n <= 3) info.prefix[n - 1] = head | std::uint64_t{length} << 56;
    info.suffix[n - 1] = tail | std::uint64_t{length} << 48 | std::uint64_t{n} << 56;
  }
  info.shape = hashBytes(std::string_view(shape, shapeSize));
  info.capitals = capitalCount <= 8 ? capitals : 0;
  const bool anyUpper = kinds & kUpperByte, anyLower = kinds & kLowerByte;
  if (kinds & kDigitByte) info.flags |= kHasDigit;
  if (anyUpper) info.flags |= kHasUpper;
  if (anyLower) info.flags |= kHasLower;
  if (anyUpper && !anyLower) info.flags |= kAllUpper;
  if (size > 0 && ascii::isUpper(static_cast<unsigned char>(token[0]))) info.flags |= kInitialUpper;
  if (kinds & kHyphenByte) info.flags |= kHasHyphen;
  if (kinds & kNonAsciiByte) info.flags |= kNonAscii;
  return info;
}

void describeSentence(std::span<TokenInfo> tokens) noexcept {
  std::size_t words = 0, upper = 0, lower = 0, initial = 0;
  for (const auto& t : tokens) {
    if (!(t.flags & (kHasUpper | kHasLower))) continue;
    ++words;
    upper += (t.flags & kHasUpper) != 0;
    lower += (t.flags & kHasLower) != 0;
    initial += (t.flags & kInitialUpper) != 0;
  }
  std::uint32_t flags = 0;
  if (words > 0 && upper == 0) flags |= kSentenceNoUpper;
  if (words > 1 && lower == 0) flags |= kSentenceAllUpper;
  if (words > 2 && lower > 0 && initial * 4 >= words * 3) flags |= kSentenceTitle;
  for (auto& t : tokens) t.flags |= flags;
}

void classWordFeatures(const TokenInfo& w, std::vector<Feature>& out) {
  out.push_back(feature(kBias, 0));
  out.push_back(feature(kWord, w.exact));
  out.push_back(feature(kLower, w.lower));
  for (std::uint64_t k = 0; k < 3; ++k)
    out.push_back(feature(static_cast<Template>(kPrefix1 + k), w.prefix[k]));
  for (std::uint64_t k = 0; k < 4; ++k)
    out.push_back(feature(static_cast<Template>(kSuffix1 + k), w.suffix[k]));
  out.push_back(feature(kLowerClasses, w.lowerClasses));
  out.push_back(feature(kLowerClassesShape, w.lowerClasses, w.shape));
  // The dictionary's classes beside those that the training data gave a known word, which tell
  // apart what the data saw of a word too rarely; for an unseen word, with its suffix.
  if (w.classes != 0) {
    out.push_back(feature(kKnownDictionaryClasses, w.dictionaryClasses, w.lowerClasses));
    return;
  }
  out.push_back(feature(kClassesSuffix, w.suffix[2]));
  out.push_back(feature(kDictionaryClasses, w.dictionaryClasses));
  out.push_back(feature(kDictionaryClassesSuffix, w.dictionaryClasses, w.suffix[1]));
  for (std::uint64_t n = 0; n < 4; ++n)
    if (w.stemClasses[n] != 0) out.push_back(feature(kStemClasses, w.suffix[n], w.stemClasses[n]));
}

void classNeighbourFeatures(const TokenInfo& t, std::size_t which, std::vector<Feature>& out) {
  switch (kNeighbourOffsets[which]) {
    case -2:
      out.push_back(feature(kPrev2Lower, t.lower));
      return;
    case -1:
      out.push_back(feature(kPrevLower, t.lower));
      out.push_back(feature(kPrevSuffix3, t.suffix[2]));
      out.push_back(feature(kPrevClasses, t.classes));
      return;
    case 1:
      out.push_back(feature(kNextLower, t.lower));
      out.push_back(feature(kNextSuffix3, t.suffix[2]));
      out.push_back(feature(kNextClasses, t.classes));
      return;
    default:
      out.push_back(feature(kNext2Lower, t.lower));
      out.push_back(feature(kNext2Classes, t.classes));
  }
}

void nameNeighbourFeatures(const TokenInfo& t, std::size_t which, std::vector<Feature>& out) {
  switch (kNeighbourOffsets[which]) {
    case -2:
      out.push_back(feature(kNamePrev2Lower, t.lower));
      return;
    case -1:
      out.push_back(feature(kNamePrevWord, t.exact));
      out.push_back(feature(kNamePrevShape, t.shape));
      out.push_back(feature(kNamePrevLabels, t.names));
      out.push_back(feature(kNamePrevSuffix3, t.suffix[2]));
      return;
    case 1:
      out.push_back(feature(kNameNextWord, t.exact));
      out.push_back(feature(kNameNextShape, t.shape));
      out.push_back(feature(kNameNextLabels, t.names));
      out.push_back(feature(kNameNextSuffix3, t.suffix[2]));
      return;
    default:
      out.push_back(feature(kNameNext2Lower, t.lower));
  }
}

void tagGroupFeatures(TagGroup group, std::uint64_t a, std::uint64_t b, std::vector<Feature>& out) {
  switch (group) {
    case TagGroup::kLeft:
      out.push_back(feature(kPrevTag, a));
      out.push_back(feature(kPrev2Tags, a, b));
      return;
    case TagGroup::kRight:
      out.push_back(feature(kNextTag, a));
      out.push_back(feature(kNext2Tags, a, b));
      return;
    case TagGroup::kAround:
      out.push_back(feature(kAroundTags, a, b));
      return;
    case TagGroup::kNameLeft:
      out.push_back(feature(kNameClass, b));
      out.push_back(feature(kNamePrevClass, a));
      out.push_back(feature(kNameClassPair, a, b));
      return;
    case TagGroup::kNameRight:
      out.push_back(feature(kNameNextClass, b));
      out.push_back(feature(kNameNextClassPair, a, b));
      return;
    case TagGroup::kNameNext2:
      out.push_back(feature(kNameNext2Class, a));
      return;
    case TagGroup::kNameLabel:
      out.push_back(feature(kNamePrevLabel, a));
      out.push_back(feature(kNamePrevLabelClass, a, b));
      return;
    case TagGroup::kNameTwoBack:
      out.push_back(feature(kNamePrev2Labels, a, b));
      return;
  }
}

void classFeatures(std::span<const TokenInfo> tokens, std::size_t i, std::span<const std::uint8_t> left,
                   std::span<const std::uint8_t> right, Summed summed, std::vector<Feature>& out) {
  const TokenInfo& w = tokens[i];
  const TokenInfo& p1 = at(tokens, i, -1);
  const TokenInfo& p2 = at(tokens, i, -2);
  const TokenInfo& n1 = at(tokens, i, 1);
  const TokenInfo& n2 = at(tokens, i, 2);
  const std::uint64_t t1 = tagAt(left, i, -1);
  const std::uint64_t t2 = tagAt(left, i, -2);
  const auto [before2, before, after, after2] = summed.neighbour;
  if (!summed.word) classWordFeatures(w, out);
  // The features that read one neighbour alone stay in this order, which the trainer's float
  // sums depend on; classNeighbourFeatures lists the same by neighbour.
  if (!before) out.push_back(feature(kPrevLower, p1.lower));
  if (!before2) out.push_back(feature(kPrev2Lower, p2.lower));
  if (!after) out.push_back(feature(kNextLower, n1.lower));
  if (!after2) out.push_back(feature(kNext2Lower, n2.lower));
  if (!before) out.push_back(feature(kPrevSuffix3, p1.suffix[2]));
  if (!after) out.push_back(feature(kNextSuffix3, n1.suffix[2]));
  out.push_back(feature(kPrevNextShape, p1.shape, n1.shape));
  out.push_back(feature(kPrevWordPair, p1.lower, w.lower));
  out.push_back(feature(kNextWordPair, w.lower, n1.lower));
  if (!summed.tags) {
    out.push_back(feature(kPrevTag, t1));
    out.push_back(feature(kPrev2Tags, t1, t2));
  }
  out.push_back(feature(kPrevTagSuffix, t1, w.suffix[2]));
  if (!before) out.push_back(feature(kPrevClasses, p1.classes));
  if (!after) out.push_back(feature(kNextClasses, n1.classes));
  if (!after2) out.push_back(feature(kNext2Classes, n2.classes));
  out.push_back(feature(kClassesPrevTag, w.classes, t1));
  out.push_back(feature(kPrev2WordPair, p2.lower, p1.lower));
  out.push_back(feature(kNext2WordPair, n1.lower, n2.lower));
  out.push_back(feature(kPrev2TagsWord, t1, t2, w.lower));
  out.push_back(feature(kWordNextClasses, w.lower, n1.classes));
  out.push_back(feature(kPrevClassesWord, p1.classes, w.lower));
  if (i == 0) out.push_back(feature(kFirstShape, w.shape));
  // An unseen word's dictionary classes read with the tag before it ("to" before a verb).
  if (w.classes == 0) out.push_back(feature(kDictionaryClassesPrevTag, w.dictionaryClasses, t1));
  if (!right.empty()) classRightFeatures(tokens, i, left, right, out, summed);
}

void classRightFeatures(std::span<const TokenInfo> tokens, std::size_t i, std::span<const std::uint8_t> left,
                        std::span<const std::uint8_t> right, std::vector<Feature>& out, Summed summed) {
  const TokenInfo& w = tokens[i];
  const TokenInfo& n1 = at(tokens, i, 1);
  const std::uint64_t t1 = tagAt(left, i, -1);
  const std::uint64_t r1 = tagAt(right, i, 1);
  const std::uint64_t r2 = tagAt(right, i, 2);
  if (!summed.tags) {
    out.push_back(feature(kNextTag, r1));
    out.push_back(feature(kNext2Tags, r1, r2));
    out.push_back(feature(kAroundTags, t1, r1));
  }
  out.push_back(feature(kNextTagWord, r1, w.lower));
  out.push_back(feature(kNextTagNextWord, r1, n1.lower));
  out.push_back(feature(kNext2TagsWord, r1, r2, w.lower));
}

void nameWordFeatures(const TokenInfo& w, std::vector<Feature>& out) {
  out.push_back(feature(kNameBias, 0));
  out.push_back(feature(kNameWord, w.exact));
  out.push_back(feature(kNameLower, w.lower));
  out.push_back(feature(kNameSuffix2, w.suffix[1]));
  out.push_back(feature(kNameSuffix3, w.suffix[2]));
  out.push_back(feature(kNameClasses, w.classes));
  out.push_back(feature(kNameLabels, w.names));
  out.push_back(feature(kNameLowerClasses, w.lowerClasses));
  out.push_back(feature(kNameShape, w.shape));
  out.push_back(feature(kNamePrefix2, w.prefix[1]));
  out.push_back(feature(kNamePrefix3, w.prefix[2]));
  out.push_back(feature(kNameSuffix4, w.suffix[3]));
  out.push_back(feature(kNameShare, w.nameShare, w.lowerNameShare));
  out.push_back(feature(kNameLowerLabels, w.lowerNames, w.flags & (kInitialUpper | kAllUpper)));
  out.push_back(feature(kNameShareShape, w.nameShare, w.shape));
  // A capitalised word that neither the training data nor the dictionary knows is most likely a
  // name.
  out.push_back(feature(kNameDictionary, w.dictionaryClasses, w.lowerClasses == 0,
                        w.flags & (kInitialUpper | kAllUpper)));
}

void nameContextFeatures(std::span<const TokenInfo> tokens, std::size_t i,
                         std::span<const std::uint8_t> classes, Summed summed, std::vector<Feature>& out) {
  const TokenInfo& w = tokens[i];
  const TokenInfo& p1 = at(tokens, i, -1);
  const TokenInfo& p2 = at(tokens, i, -2);
  const TokenInfo& n1 = at(tokens, i, 1);
  const TokenInfo& n2 = at(tokens, i, 2);
  const std::uint64_t c0 = tagAt(classes, i, 0);
  const std::uint64_t cp1 = tagAt(classes, i, -1);
  const std::uint64_t cn1 = tagAt(classes, i, 1);
  const auto [before2, before, after, after2] = summed.neighbour;
  if (!summed.word) nameWordFeatures(w, out);
  // In the order that the trainer's float sums depend on; nameNeighbourFeatures lists by
  // neighbour those that read one neighbour alone.
  if (!before) out.push_back(feature(kNamePrevWord, p1.exact));
  if (!after) out.push_back(feature(kNameNextWord, n1.exact));
  if (!before2) out.push_back(feature(kNamePrev2Lower, p2.lower));
  if (!after2) out.push_back(feature(kNameNext2Lower, n2.lower));
  if (!before) out.push_back(feature(kNamePrevShape, p1.shape));
  if (!after) out.push_back(feature(kNameNextShape, n1.shape));
  if (!summed.tags) {
    out.push_back(feature(kNameClass, c0));
    out.push_back(feature(kNamePrevClass, cp1));
    out.push_back(feature(kNameNextClass, cn1));
    out.push_back(feature(kNameClassPair, cp1, c0));
    out.push_back(feature(kNameNextClassPair, c0, cn1));
    out.push_back(feature(kNameNext2Class, tagAt(classes, i, 2)));
  }
  out.push_back(feature(kNamePrevLowerPair, p1.lower, w.lower));
  out.push_back(feature(kNameNextLowerPair, w.lower, n1.lower));
  // The sentence's flags stand apart: in the neighbours' they would only repeat them.
  out.push_back(feature(kNameFlags, w.flags, p1.flags & ~kSentenceFlags, n1.flags & ~kSentenceFlags));
  if (!before) out.push_back(feature(kNamePrevLabels, p1.names));
  if (!after) out.push_back(feature(kNameNextLabels, n1.names));
  nameListedFeatures(w, p1, n1, out);
  if (!before) out.push_back(feature(kNamePrevSuffix3, p1.suffix[2]));
  if (!after) out.push_back(feature(kNameNextSuffix3, n1.suffix[2]));
  if (i == 0) out.push_back(feature(kNameFirst, w.shape));
  if (w.flags & kSentenceFlags) out.push_back(feature(kNameSentenceWord, w.lower, w.flags & kSentenceFlags));
  out.push_back(feature(kNamePrevShare, p1.nameShare, w.nameShare));
  out.push_back(feature(kNameNextShare, w.nameShare, n1.nameShare));
  // The last word of the run of capitalised words that this one begins or continues ("Hotel",
  // "Court", "Inc"): the type of a name is mostly told by its head, which comes last.
  if (w.flags & kInitialUpper) {
    std::size_t end = i;
    while (end + 1 < tokens.size() && end - i < 5 && (tokens[end + 1].flags & kInitialUpper)) ++end;
    if (end > i) out.push_back(feature(kNameRunLast, tokens[end].lower, (p1.flags & kInitialUpper) != 0));
  }
}

void namePreviousFeatures(std::span<const TokenInfo> tokens, std::size_t i,
                          std::span<const std::uint8_t> classes, int previous, std::vector<Feature>& out,
                          Summed summed) {
  const TokenInfo& w = tokens[i];
  const std::uint64_t c0 = tagAt(classes, i, 0);
  const auto l1 = static_cast<std::uint64_t>(previous + 1);
  if (!summed.tags) out.push_back(feature(kNamePrevLabel, l1));
  if (!summed.tags) out.push_back(feature(kNamePrevLabelClass, l1, c0));
  out.push_back(feature(kNameLabelsPrevLabel, w.names, l1));
  if (w.listed != 0) out.push_back(feature(kNameListedPrevLabel, w.listed, l1));
  out.push_back(feature(kNamePrevLabelShape, l1, w.shape));
}

Feature nameTwoBackFeature(int previous, int beforePrevious) {
  return feature(kNamePrev2Labels, static_cast<std::uint64_t>(previous + 1),
                 static_cast<std::uint64_t>(beforePrevious + 1));
}

void nameHistoryFeatures(std::span<const TokenInfo> tokens, std::size_t i,
                         std::span<const std::uint8_t> classes, int previous, int beforePrevious,
                         std::vector<Feature>& out) {
  namePreviousFeatures(tokens, i, classes, previous, out);
  out.push_back(nameTwoBackFeature(previous, beforePrevious));
}

}  // namespace corvanel::tagger
