// The tokenizer's word lists and sets of characters: the special cases of the treebank's cutting,
// kept as data apart from the rules that read them. Lists are in lower case and matched in any
// case unless said otherwise.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/Ascii.h"

namespace corvanel::tagger::tokenizer {

/// A set of ASCII characters, tested in one step.
class AsciiSet {
 public:
  consteval explicit AsciiSet(std::string_view chars) {
    for (char c : chars) bits_[static_cast<unsigned char>(c) >> 6] |= std::uint64_t{1} << (c & 63);
  }
  constexpr bool contains(unsigned char c) const { return c < 128 && ((bits_[c >> 6] >> (c & 63)) & 1) != 0; }

 private:
  std::uint64_t bits_[2] = {};
};

/// A host that the treebank cuts although no apostrophe marks the clitic: "dont" is do|nt.
struct Fused {
  std::string_view word;  ///< lower case
  std::uint8_t cut;
  std::uint8_t secondCut;  ///< 0: none
};

/// Up to eight ASCII letters, lower-cased, as one number: a cheap key for short word lists.
constexpr std::uint64_t packedLower(std::string_view word) {
  std::uint64_t key = 0;
  for (char c : word) key = (key << 8) | ascii::toLower(static_cast<unsigned char>(c));
  return key;
}

/// The fused words, in the order of packedLower.
inline constexpr std::array kFused = {
    Fused{"im", 1, 0},      Fused{"hes", 2, 0},     Fused{"ive", 1, 0},      Fused{"aint", 2, 0},
    Fused{"alot", 1, 0},    Fused{"arnt", 2, 0},    Fused{"cant", 2, 0},     Fused{"dont", 2, 0},
    Fused{"isnt", 2, 0},    Fused{"lets", 3, 0},    Fused{"wont", 2, 0},     Fused{"arent", 3, 0},
    Fused{"didnt", 3, 0},   Fused{"dunno", 2, 3},   Fused{"gimme", 3, 0},    Fused{"gonna", 3, 0},
    Fused{"gotta", 3, 0},   Fused{"hadnt", 3, 0},   Fused{"hasnt", 3, 0},    Fused{"lemme", 3, 0},
    Fused{"outta", 3, 0},   Fused{"thats", 4, 0},   Fused{"wanna", 3, 0},    Fused{"wasnt", 3, 0},
    Fused{"whats", 4, 0},   Fused{"youre", 3, 0},   Fused{"cannot", 3, 0},   Fused{"doesnt", 4, 0},
    Fused{"havent", 4, 0},  Fused{"theres", 5, 0},  Fused{"theyre", 4, 0},   Fused{"werent", 4, 0},
    Fused{"couldnt", 5, 0}, Fused{"wouldnt", 5, 0}, Fused{"shouldnt", 6, 0},
};

/// packedLower of each of kFused.
inline constexpr auto kFusedKeys = [] {
  std::array<std::uint64_t, kFused.size()> keys{};
  for (std::size_t i = 0; i < kFused.size(); ++i) keys[i] = packedLower(kFused[i].word);
  return keys;
}();
static_assert(std::is_sorted(kFusedKeys.begin(), kFusedKeys.end()),
              "binary search needs the fused words in order");

/// The fused word that `word` is, in any case; nullptr when it is none. Asked of most words.
inline const Fused* fusedWord(std::string_view word) {
  if (word.size() > 8) return nullptr;
  const std::uint64_t key = packedLower(word);
  const auto* it = std::lower_bound(kFusedKeys.begin(), kFusedKeys.end(), key);
  return it != kFusedKeys.end() && *it == key ? &kFused[it - kFusedKeys.begin()] : nullptr;
}

/// Whether `word` is an abbreviation that keeps its dot, as written (case matters: "No." is one,
/// "no." is not).
bool isListedAbbreviation(std::string_view word);

/// A name written with an exclamation mark, which stays on it, as written.
inline constexpr std::string_view kExclaimedName = "Yahoo";

/// Words after which "its" stands for "it's" and is cut it|s: "its a shame", "its not".
inline constexpr auto kAfterItIs = std::to_array<std::string_view>(
    {"a",     "about",      "actually", "all",    "also",      "always",  "an",      "been",   "between",
     "cheap", "definitely", "easy",     "for",    "from",      "getting", "going",   "gonna",  "good",
     "great", "hard",       "his",      "her",    "important", "in",      "just",    "kind",   "like",
     "my",    "necessary",  "never",    "nice",   "no",        "not",     "nothing", "now",    "ok",
     "okay",  "only",       "our",      "pretty", "probably",  "prolly",  "really",  "simple", "simply",
     "sort",  "still",      "the",      "their",  "too",       "very",    "your"});

/// Prefixes that keep their hyphen and the word after it: "e-mail", "non-stop", "mid-20s".
inline constexpr auto kHyphenPrefixes = std::to_array<std::string_view>(
    {"anti",   "co",  "counter", "cross", "e",   "ex",    "inter", "intra", "micro",
     "mid",    "mis", "multi",   "neo",   "non", "over",  "post",  "pre",   "pro",
     "psycho", "re",  "semi",    "socio", "sub", "super", "ultra", "un"});

/// The longest of kHyphenPrefixes.
inline constexpr std::size_t kLongestHyphenPrefix = 7;

/// Emoticons that stay whole when no letter or digit follows them, as written.
inline constexpr auto kEmoticons = std::to_array<std::string_view>(
    {">:-(", ">:(", ":'-(", ":-)", ":-(", ":-D", ":-P", ":-p", ";-)", ":-/", ":-|", ":'(", "^_^",
     "-_-",  "o_O", "O_o",  "T_T", ":)",  ":(",  ":D",  ":P",  ":p",  ";)",  ";D",  ":/",  ":|",
     ":]",   ":[",  "=)",   "=(",  "=D",  "(:",  "<3",  ":-O", ":-o", ":O",  ":o",  ";P",  ";p"});

/// What an apostrophe cuts off a word: "it|'s", "I|'m|a"; "n't" is found apart.
inline constexpr auto kClitics = std::to_array<std::string_view>({"s", "m", "d", "re", "ve", "ll", "ma"});

/// How a web address starts.
inline constexpr auto kSchemes =
    std::to_array<std::string_view>({"http://", "https://", "ftp://", "mailto:", "www."});

/// Letters that stay on a number: "3rd", "1980s".
inline constexpr auto kOrdinals = std::to_array<std::string_view>({"s", "th", "st", "nd", "rd"});

/// Units, amounts and times of day that are cut off a number: "5|kg", "$3|M", "2|PM".
inline constexpr auto kUnits = std::to_array<std::string_view>(
    {"am", "b",  "bn", "c",  "cm", "f",   "ft", "gb", "ghz", "hp", "hz", "k",  "kb", "kg", "km",
     "kw", "lb", "m",  "mb", "mg", "mhz", "ml", "mm", "mph", "oz", "pm", "tb", "v",  "w",  "x"});

/// Abbreviations written with a slash: "b/c", "w/o".
inline constexpr auto kSlashAbbreviations =
    std::to_array<std::string_view>({"w/out", "b/c", "b/t", "i/c", "i/s", "l/c", "w/o", "w/"});

/// File name extensions: "ld2d-#69366-1.DOC" is one token, so is ".doc" on its own.
inline constexpr auto kExtensions = std::to_array<std::string_view>(
    {"avi", "bmp", "csv", "doc",  "docx", "exe", "gif", "htm", "html", "jpeg", "jpg", "mov", "mp3",
     "pdf", "png", "ppt", "pptx", "rtf",  "txt", "wav", "wpd", "xls",  "xlsx", "xml", "zip"});

/// Endings of site names that stay whole with their hyphens: "Get-A-Free-House.com".
inline constexpr auto kSiteEndings = std::to_array<std::string_view>({"com", "org", "net"});

inline constexpr AsciiSet kAfterAddress(".,;:!?'");  ///< sentence punctuation after a URL
inline constexpr AsciiSet kInMailbox("._%+-'");      ///< besides letters and digits, before the @
inline constexpr AsciiSet kInFileName("-_#~%!.");    ///< besides letters and digits
inline constexpr AsciiSet kCutsFileName("-#~%!");    ///< where a word would end inside a file name
inline constexpr AsciiSet kAfterFileName(".!-");     ///< not part of a file name at its end
inline constexpr AsciiSet kEmoticonStarts(":;=^-oOT(>)<");
inline constexpr AsciiSet kRuns("_*~<>#^+$/\\");  ///< repeated, one token: "***", "<<", "$$$"

}  // namespace corvanel::tagger::tokenizer
