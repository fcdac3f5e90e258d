#include "text/tagger/Tokenizer.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>

#include "text/Unicode.h"

namespace corvanel::tagger {
namespace {

// ---------------------------------------------------------------------------------------------
// Characters

// What a character is to the cutter. Marks (combining marks, variation selectors, joiners) never
// start a token of their own when something precedes them: they stay with the character before.
// A byte that is not part of valid UTF-8 (kBad) is a symbol like kOther everywhere but in a run
// of such bytes.
enum class Kind : std::uint8_t { kSpace, kLetter, kDigit, kMark, kOther, kBad };

struct Glyph {
  std::size_t size;  // bytes of the character; 1 for a byte that is not valid UTF-8
  Kind kind;
};

constexpr std::array<Kind, 128> kAsciiKinds = [] {
  std::array<Kind, 128> kinds{};
  kinds.fill(Kind::kOther);
  for (char c : {'\t', '\n', '\v', '\f', '\r', ' '}) kinds[static_cast<unsigned char>(c)] = Kind::kSpace;
  for (char c = '0'; c <= '9'; ++c) kinds[static_cast<unsigned char>(c)] = Kind::kDigit;
  for (char c = 'a'; c <= 'z'; ++c) kinds[static_cast<unsigned char>(c)] = Kind::kLetter;
  for (char c = 'A'; c <= 'Z'; ++c) kinds[static_cast<unsigned char>(c)] = Kind::kLetter;
  return kinds;
}();

constexpr bool isAsciiUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
constexpr unsigned char lower(unsigned char c) { return isAsciiUpper(c) ? c | 0x20 : c; }

Kind classify(char32_t cp) {
  const auto c = static_cast<UChar32>(cp);
  // Zero-width space and the byte-order mark separate like spaces and are never part of a token.
  if (u_isUWhiteSpace(c) || c == 0x200B || c == 0xFEFF) return Kind::kSpace;
  if (u_isdigit(c)) return Kind::kDigit;
  if (u_isUAlphabetic(c)) return Kind::kLetter;
  const bool joiner = c == 0x200C || c == 0x200D;
  const bool selector = (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
  const bool emojiPart = (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
  if ((U_GET_GC_MASK(c) & U_GC_M_MASK) != 0 || joiner || selector || emojiPart) return Kind::kMark;
  return Kind::kOther;
}

[[gnu::noinline]] Glyph decodeGlyph(std::string_view s, std::size_t i) {
  const unicode::Char c = unicode::decodeAt(s, i);
  if (c.value == unicode::kBadByte) return {1, Kind::kBad};
  return {c.length, classify(c.value)};
}

// Text is mostly ASCII: a table answers for it, and only other bytes pay for decoding.
inline Glyph glyphAt(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) [[likely]]
    return {1, kAsciiKinds[b]};
  return decodeGlyph(s, i);
}

// The value of a run of ASCII digits; anything longer than four digits counts as 10000.
int digitsValue(std::string_view digits) {
  if (digits.size() > 4) return 10000;
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

bool isAlnum(Kind k) { return k == Kind::kLetter || k == Kind::kDigit; }
bool isAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool isAsciiAlnum(unsigned char c) { return isAsciiDigit(c) || isAsciiLetter(c); }

// Case-insensitive comparison of ASCII text with a lower-case word.
bool equalsLower(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (lower(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(word[i])) return false;
  return true;
}

bool startsWithLower(std::string_view text, std::string_view word) {
  return text.size() >= word.size() && equalsLower(text.substr(0, word.size()), word);
}

// A set of ASCII characters, tested in one step.
class AsciiSet {
 public:
  consteval explicit AsciiSet(std::string_view chars) {
    for (char c : chars) bits_[static_cast<unsigned char>(c) >> 6] |= std::uint64_t{1} << (c & 63);
  }
  constexpr bool contains(unsigned char c) const { return c < 128 && ((bits_[c >> 6] >> (c & 63)) & 1) != 0; }

 private:
  std::uint64_t bits_[2] = {};
};

// ---------------------------------------------------------------------------------------------
// Word lists

// Hosts that the treebank cuts although no apostrophe marks the clitic: "dont" is do|nt.
struct Fused {
  std::string_view word;  // lower case
  std::uint8_t cut;
  std::uint8_t secondCut;  // 0: none
};
// Up to eight ASCII letters, lower-cased, as one number: a cheap key for short word lists.
constexpr std::uint64_t packedLower(std::string_view word) {
  std::uint64_t key = 0;
  for (char c : word) key = (key << 8) | lower(static_cast<unsigned char>(c));
  return key;
}

constexpr std::array kFused = {
    // in the order of packedLower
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

// Words after which "its" stands for "it's" and is cut it|s: "its a shame", "its not".
constexpr auto kAfterItIs = std::to_array<std::string_view>(
    {"a",     "about",      "actually", "all",    "also",      "always",  "an",      "been",   "between",
     "cheap", "definitely", "easy",     "for",    "from",      "getting", "going",   "gonna",  "good",
     "great", "hard",       "his",      "her",    "important", "in",      "just",    "kind",   "like",
     "my",    "necessary",  "never",    "nice",   "no",        "not",     "nothing", "now",    "ok",
     "okay",  "only",       "our",      "pretty", "probably",  "prolly",  "really",  "simple", "simply",
     "sort",  "still",      "the",      "their",  "too",       "very",    "your"});

// Prefixes that keep their hyphen and the word after it: "e-mail", "non-stop", "mid-20s".
constexpr auto kHyphenPrefixes = std::to_array<std::string_view>(
    {"anti",   "co",  "counter", "cross", "e",   "ex",    "inter", "intra", "micro",
     "mid",    "mis", "multi",   "neo",   "non", "over",  "post",  "pre",   "pro",
     "psycho", "re",  "semi",    "socio", "sub", "super", "ultra", "un"});

// Abbreviations that keep their dot, as written (case matters: "No." is one, "no." is not).
constexpr auto kAbbreviations = std::to_array<std::string_view>(
    {"Ala",   "Apr",  "Apt",  "Ariz", "Ark",  "Arrv", "Assn",   "Attn",  "Aug",    "Ave",  "Blvd", "Bros",
     "Calif", "Capt", "Cmdr", "Co",   "Col",  "Colo", "Conf",   "Conn",  "Corp",   "Cpl",  "Dec",  "Del",
     "Dept",  "Dr",   "Drs",  "Esp",  "Esq",  "Est",  "Ext",    "Fax",   "Feb",    "Fig",  "Fla",  "Fri",
     "Ft",    "Ga",   "Gen",  "Gov",  "Hon",  "Inc",  "Jan",    "Jr",    "Jul",    "Jun",  "Kan",  "Ky",
     "LA",    "LTD",  "La",   "Lt",   "Ltd",  "Maj",  "Mar",    "Md",    "Messrs", "Mich", "Minn", "Mob",
     "Mon",   "Mr",   "Mrs",  "Ms",   "Mt",   "Neb",  "Nev",    "No",    "Nos",    "Nov",  "Oct",  "Okla",
     "Ont",   "PS",   "PVT",  "Para", "Ph",   "Prof", "Pvt",    "Que",   "Rd",     "Rep",  "Reps", "Rev",
     "Sat",   "Sc",   "Sec",  "Sen",  "Sens", "Sep",  "Sept",   "Sgt",   "Sr",     "St",   "Ste",  "Sts",
     "Sun",   "Supt", "Tel",  "Tenn", "Tex",  "Thu",  "Thur",   "Thurs", "Tue",    "Tues", "Va",   "Vol",
     "Vs",    "WA",   "Wed",  "Wis",  "Wyo",  "al",   "approx", "arrv",  "cf",     "co",   "dept", "dom",
     "ect",   "eg",   "esp",  "est",  "et",   "etc",  "ext",    "info",  "lb",     "lbs",  "lv",   "min",
     "mins",  "misc", "oz",   "pp",   "ps",   "rec",  "rep",    "sq",    "tel",    "viz",  "vol",  "vs",
     "yrs"});

constexpr bool isSorted(const auto& words) {
  for (std::size_t i = 1; i < words.size(); ++i)
    if (!(words[i - 1] < words[i])) return false;
  return true;
}
static_assert(isSorted(kAbbreviations), "binary search needs the abbreviations in order");
constexpr auto kFusedKeys = [] {
  std::array<std::uint64_t, kFused.size()> keys{};
  for (std::size_t i = 0; i < kFused.size(); ++i) keys[i] = packedLower(kFused[i].word);
  return keys;
}();
static_assert(std::is_sorted(kFusedKeys.begin(), kFusedKeys.end()),
              "binary search needs the fused words in order");

bool isListedAbbreviation(std::string_view word) {
  return std::binary_search(kAbbreviations.begin(), kAbbreviations.end(), word);
}

// Emoticons that stay whole when no letter or digit follows them.
constexpr auto kEmoticons = std::to_array<std::string_view>(
    {">:-(", ">:(", ":'-(", ":-)", ":-(", ":-D", ":-P", ":-p", ";-)", ":-/", ":-|", ":'(", "^_^",
     "-_-",  "o_O", "O_o",  "T_T", ":)",  ":(",  ":D",  ":P",  ":p",  ";)",  ";D",  ":/",  ":|",
     ":]",   ":[",  "=)",   "=(",  "=D",  "(:",  "<3",  ":-O", ":-o", ":O",  ":o",  ";P",  ";p"});

// What an apostrophe cuts off a word: "it|'s", "I|'m|a"; "n't" is found apart.
constexpr auto kClitics = std::to_array<std::string_view>({"s", "m", "d", "re", "ve", "ll", "ma"});

constexpr auto kSchemes =
    std::to_array<std::string_view>({"http://", "https://", "ftp://", "mailto:", "www."});

// Letters that stay on a number: "3rd", "1980s".
constexpr auto kOrdinals = std::to_array<std::string_view>({"s", "th", "st", "nd", "rd"});

// Units, amounts and times of day that are cut off a number, in any case: "5|kg", "$3|M", "2|PM".
constexpr auto kUnits = std::to_array<std::string_view>(
    {"am", "b",  "bn", "c",  "cm", "f",   "ft", "gb", "ghz", "hp", "hz", "k",  "kb", "kg", "km",
     "kw", "lb", "m",  "mb", "mg", "mhz", "ml", "mm", "mph", "oz", "pm", "tb", "v",  "w",  "x"});

// Abbreviations written with a slash: "b/c", "w/o".
constexpr auto kSlashAbbreviations =
    std::to_array<std::string_view>({"w/out", "b/c", "b/t", "i/c", "i/s", "l/c", "w/o", "w/"});

// File name extensions: "ld2d-#69366-1.DOC" is one token, so is ".doc" on its own.
constexpr auto kExtensions = std::to_array<std::string_view>(
    {"avi", "bmp", "csv", "doc",  "docx", "exe", "gif", "htm", "html", "jpeg", "jpg", "mov", "mp3",
     "pdf", "png", "ppt", "pptx", "rtf",  "txt", "wav", "wpd", "xls",  "xlsx", "xml", "zip"});

constexpr AsciiSet kAfterAddress(".,;:!?'");  // sentence punctuation after a URL
constexpr AsciiSet kInMailbox("._%+-'");      // besides letters and digits, before the @
constexpr AsciiSet kInFileName("-_#~%!.");    // besides letters and digits
constexpr AsciiSet kCutsFileName("-#~%!");    // where a word would end inside a file name
constexpr AsciiSet kAfterFileName(".!-");     // not part of a file name at its end
constexpr AsciiSet kEmoticonStarts(":;=^-oOT(>)<");
constexpr AsciiSet kRuns("_*~<>#^+$/\\");  // repeated, one token: "***", "<<", "$$$"

// Endings of site names that stay whole with their hyphens: "Get-A-Free-House.com".
constexpr auto kSiteEndings = std::to_array<std::string_view>({"com", "org", "net"});

// ---------------------------------------------------------------------------------------------
// The cutter

// What scanning a word found out about it.
struct Core {
  std::size_t end = 0;
  std::size_t apostrophe = std::string_view::npos;  // the last apostrophe inside the word
  std::size_t apostropheSize = 0;
  bool plainLetters = true;     // one run of letters, nothing joined
  bool dottedInitials = false;  // groups of one or two letters joined by dots: U.S, p.m, i.e
  bool keepsDot = false;        // ends with an abbreviation's dot: "St." of "St.Louis"
};

bool isListed(const auto& list, std::string_view word) {
  return std::any_of(list.begin(), list.end(), [&](std::string_view w) { return equalsLower(word, w); });
}

class Cutter {
 public:
  Cutter(std::string_view text, std::vector<Token>& tokens) : text_(text), tokens_(tokens) {}

  // Cuts the whole text into `tokens`; whenever `batch` tokens or more are waiting there, `flush`
  // takes them. The rules read the whole text whatever the batch, so every batch size gives the
  // same tokens.
  template <typename Flush>
  void run(std::size_t batch, Flush&& flush) {
    std::size_t i = 0;
    while (i < text_.size()) {
      const Glyph g = glyphAt(text_, i);
      if (g.kind == Kind::kSpace) {
        i += g.size;
        continue;
      }
      const std::size_t end = chunkEnd(i);
      for (std::size_t p = i; p < end;) {
        p = cutAt(p, i, end);
        if (tokens_.size() >= batch) flush();
      }
      i = end;
    }
  }

 private:
  // Where the chunk of non-space text at i ends; notes whether it holds an @.
  std::size_t chunkEnd(std::size_t i) {
    bool at = false;
    while (i < text_.size()) {
      const Glyph g = glyphAt(text_, i);
      if (g.kind == Kind::kSpace) break;
      at = at || text_[i] == '@';
      i += g.size;
    }
    chunkHasAt_ = at;
    return i;
  }

  // Cuts the token or tokens that start at p, inside the chunk of non-space text [chunkBegin, end),
  // and returns where the next one starts. Called once a token from the loop of run(), into which
  // the compiler would not always fold it.
  [[gnu::always_inline]] std::size_t cutAt(std::size_t p, std::size_t chunkBegin, std::size_t end) {
    const Glyph g = glyphAt(text_, p);
    if (isAlnum(g.kind)) {
      if (const std::size_t u = urlEnd(p, end)) return emit(p, u);
      if (chunkHasAt_)
        if (const std::size_t m = emailEnd(p, end)) return emit(p, m);
      return cutWord(p, end);
    }
    if (const std::size_t e = emoticonEnd(p, end)) return emit(p, e);
    return cutPunctuation(p, chunkBegin, end, g);
  }

  std::size_t emit(std::size_t begin, std::size_t end) {
    if (begin < end) tokens_.push_back({begin, end});
    return end;
  }

  unsigned char byteAt(std::size_t i, std::size_t end) const {
    return i < end ? static_cast<unsigned char>(text_[i]) : 0;
  }

  Kind kindAt(std::size_t i, std::size_t end) const {
    return i < end ? glyphAt(text_, i).kind : Kind::kSpace;
  }

  std::string_view slice(std::size_t begin, std::size_t end) const {
    return text_.substr(begin, end - begin);
  }

  // Bytes of the apostrophe at i (' ` or U+2019), 0 when there is none.
  std::size_t apostropheAt(std::size_t i, std::size_t end) const {
    const unsigned char c = byteAt(i, end);
    if (c == '\'' || c == '`') return 1;
    if (c == 0xE2 && byteAt(i + 1, end) == 0x80 && byteAt(i + 2, end) == 0x99) return 3;
    return 0;
  }

  // U+2018 or U+2019.
  bool curlyQuoteAt(std::size_t i, std::size_t end) const {
    return byteAt(i, end) == 0xE2 && byteAt(i + 1, end) == 0x80 &&
           (byteAt(i + 2, end) == 0x98 || byteAt(i + 2, end) == 0x99);
  }

  std::size_t asciiLettersEnd(std::size_t i, std::size_t end) const {
    while (isAsciiLetter(byteAt(i, end))) ++i;
    return i;
  }

  std::size_t asciiDigitsEnd(std::size_t i, std::size_t end) const {
    while (isAsciiDigit(byteAt(i, end))) ++i;
    return i;
  }

  // Whether a letter or digit ends right before i, within the chunk that starts at begin.
  bool alnumBefore(std::size_t i, std::size_t begin) const {
    std::size_t lead = i;
    while (lead > begin && i - lead < 4) {
      --lead;
      if (!unicode::isContinuation(static_cast<unsigned char>(text_[lead]))) break;
    }
    if (lead == i) return false;
    const Glyph g = glyphAt(text_, lead);
    return lead + g.size == i && isAlnum(g.kind);
  }

  // Whether the word after the spaces at i is one of the list (in lower case).
  bool nextWordIn(const auto& list, std::size_t i) const {
    constexpr std::size_t kLongest = 12;
    while (i < text_.size() && glyphAt(text_, i).kind == Kind::kSpace) i += glyphAt(text_, i).size;
    const std::size_t word = i;
    while (i < text_.size() && i - word <= kLongest && isAsciiLetter(static_cast<unsigned char>(text_[i])))
      ++i;
    if (i < text_.size() && isAlnum(glyphAt(text_, i).kind)) return false;
    return isListed(list, slice(word, i));
  }

  bool onlySpaceAfter(std::size_t i) const {
    while (i < text_.size()) {
      const Glyph g = glyphAt(text_, i);
      if (g.kind != Kind::kSpace) return false;
      i += g.size;
    }
    return true;
  }

  // --- whole items: URLs, e-mail addresses, file names, emoticons

  std::size_t urlEnd(std::size_t p, std::size_t end) const {
    const std::string_view rest = slice(p, end);
    std::size_t q = 0;
    const unsigned char first = lower(static_cast<unsigned char>(rest[0]));
    if (first != 'h' && first != 'f' && first != 'm' && first != 'w') return 0;
    for (std::string_view scheme : kSchemes) {
      if (startsWithLower(rest, scheme) && scheme.size() < rest.size() &&
          isAsciiAlnum(static_cast<unsigned char>(rest[scheme.size()]))) {
        q = scheme.size();
        break;
      }
    }
    if (q == 0) return 0;
    int depth = 0;  // parentheses opened inside the address
    for (; q < rest.size(); ++q) {
      const auto c = static_cast<unsigned char>(rest[q]);
      if (c >= 0x80 || c == '<' || c == '>' || c == '"' || c == '`' || c == '[' || c == ']') break;
      if (c == '(') ++depth;
      if (c == ')' && depth-- == 0) break;
    }
    // Sentence punctuation after an address is not part of it.
    while (q > 0 && kAfterAddress.contains(static_cast<unsigned char>(rest[q - 1]))) --q;
    return p + q;
  }

  std::size_t emailEnd(std::size_t p, std::size_t end) const {
    constexpr std::size_t kMaxLocal = 64;
    std::size_t q = p;
    while (q < end && q - p < kMaxLocal) {
      const auto c = static_cast<unsigned char>(text_[q]);
      if (!isAsciiAlnum(c) && !kInMailbox.contains(c)) break;
      ++q;
    }
    if (byteAt(q, end) != '@' || !isAsciiAlnum(byteAt(q + 1, end))) return 0;
    ++q;
    while (q < end) {
      const auto c = static_cast<unsigned char>(text_[q]);
      if (!isAsciiAlnum(c) && c != '.' && c != '-' && c != '_') break;
      ++q;
    }
    while (text_[q - 1] == '.' || text_[q - 1] == '-') --q;
    return q;
  }

  // A file name with an extension and characters that would cut a word elsewhere:
  // "ld2d-#69366-1.DOC", "Get-A-Free-House.com". 0 when there is none at p. A run of such characters
  // that holds no file name is remembered, so that each is looked at once however many words it has.
  std::size_t fileNameEnd(std::size_t p, std::size_t end) {
    constexpr std::size_t kMaxName = 64;
    if (p < noFileNameBefore_) return 0;
    const auto inName = [](unsigned char c) { return isAsciiAlnum(c) || kInFileName.contains(c); };
    std::size_t q = p;
    while (q < end && inName(static_cast<unsigned char>(text_[q]))) ++q;
    const std::size_t run = q;
    while (q > p && kAfterFileName.contains(static_cast<unsigned char>(text_[q - 1]))) --q;
    const std::size_t dot = slice(p, q).rfind('.');
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : slice(p + dot + 1, q);
    const bool named = !isAlnum(kindAt(run, end)) && run - p <= kMaxName && dot != 0 &&
                       (isListed(kExtensions, extension) || isListed(kSiteEndings, extension));
    if (named) return q;
    noFileNameBefore_ = run;
    return 0;
  }

  std::size_t emoticonEnd(std::size_t p, std::size_t end) const {
    if (!kEmoticonStarts.contains(static_cast<unsigned char>(text_[p]))) return 0;
    const std::string_view rest = slice(p, end);
    for (std::string_view e : kEmoticons) {
      if (e[0] == rest[0] && rest.starts_with(e) && !isAlnum(kindAt(p + e.size(), end))) return p + e.size();
    }
    return 0;
  }

  // --- numbers

  // After a number, letters stay as an ordinal or plural ("3rd", "1980s"), as a code in capitals
  // ("83N", "4G") or when digits follow them ("p02s01"); units, amounts and times of day are cut off
  // ("5|kg", "$3|M", "11:30|am").
  bool numberKeepsLetters(std::size_t q, std::size_t end) const {
    const std::size_t r = asciiLettersEnd(q, end);
    if (r == q) return false;
    if (isAsciiDigit(byteAt(r, end))) return true;
    if (isAlnum(kindAt(r, end))) return false;
    const std::string_view letters = slice(q, r);
    if (isListed(kOrdinals, letters)) return true;
    return std::all_of(letters.begin(), letters.end(), [](char c) { return isAsciiUpper(c); }) &&
           !isListed(kUnits, letters);
  }

  // Phone numbers, extensions, postcodes and dates cut by hyphens stay whole ("713-654-0365",
  // "3-5213", "77415-0027", "02-05-02"); a range of two numbers does not ("1969|-|1970", "3|-|4").
  // The first group is [group, q); returns where the number ends, 0 when it is not one.
  std::size_t hyphenatedNumberEnd(std::size_t group, std::size_t q, std::size_t end) const {
    constexpr std::size_t kMaxGroup = 6;
    std::size_t groups = 1;
    std::size_t lastGroup = 0;
    std::size_t r = q;
    while (byteAt(r, end) == '-' && isAsciiDigit(byteAt(r + 1, end))) {
      const std::size_t s = asciiDigitsEnd(r + 1, end);
      if (s - r - 1 > kMaxGroup) break;
      lastGroup = s - r - 1;
      r = s;
      ++groups;
    }
    const std::size_t first = q - group;
    if (groups >= 3 || (groups == 2 && lastGroup == 4 && first != 4 && first <= 5)) return r;
    return 0;
  }

  // Dates cut by slashes stay whole ("16/11/2004", "9/11", "3/03"), and so do phone numbers with an
  // area code ("713/853-6197"); fractions and pairs of numbers do not ("1|/|2", "24|/|7").
  std::size_t slashedNumberEnd(std::size_t p, std::size_t q, std::size_t end) const {
    constexpr std::size_t kMaxGroup = 4;
    std::size_t groups = 1;
    std::size_t second = q;  // where the second group starts
    std::size_t r = q;
    while (byteAt(r, end) == '/' && isAsciiDigit(byteAt(r + 1, end))) {
      const std::size_t s = asciiDigitsEnd(r + 1, end);
      if (s - r - 1 > kMaxGroup) break;
      if (groups == 1) second = r + 1;
      r = s;
      ++groups;
    }
    if (groups >= 3) return r;
    if (groups != 2) return 0;
    if (byteAt(r, end) == '-')
      if (const std::size_t phone = hyphenatedNumberEnd(second, r, end)) return phone;
    const std::size_t monthDigits = q - p, dayDigits = r - second;
    const int month = digitsValue(slice(p, q));
    const int day = digitsValue(slice(second, r));
    const bool date = monthDigits <= 2 && month >= 1 && month <= 12 &&
                      ((dayDigits <= 2 && day >= 1 && day <= 31) || dayDigits == 4);
    return date && (monthDigits > 1 || dayDigits > 1) ? r : 0;
  }

  // --- words

  // Only the first part of a word can be a prefix; equalsLower fails on anything but its letters.
  bool isHyphenPrefix(std::size_t p, std::size_t q) const {
    constexpr std::size_t kLongest = 7;
    return q - p <= kLongest && isListed(kHyphenPrefixes, slice(p, q));
  }

  // An abbreviation glued to the next word keeps its dot and lets the word go: "St.|Louis",
  // "P.O.|Box", "Nov.|28". [p, q) is the word so far, a dot at q.
  bool dotEndsAbbreviation(std::size_t p, std::size_t q, std::size_t end, const Core& core,
                           bool initials) const {
    if (isAsciiDigit(byteAt(q + 1, end)))
      return core.plainLetters && q - p > 1 && isListedAbbreviation(slice(p, q));
    // The word after it is capitalised: "St.Louis" but not "J.doc" or "C.DTF".
    const std::size_t next = asciiLettersEnd(q + 1, end);
    if (next - (q + 1) < 3 || byteAt(next, end) == '.' || !isAsciiUpper(byteAt(q + 1, end)) ||
        isAsciiUpper(byteAt(q + 2, end)))
      return false;
    if (initials && !core.plainLetters) return true;
    return core.plainLetters &&
           ((q - p == 1 && isAsciiUpper(byteAt(p, end))) || isListedAbbreviation(slice(p, q)));
  }

  Core scanCore(std::size_t p, std::size_t end) const {
    Core core;
    const bool number = glyphAt(text_, p).kind == Kind::kDigit;
    bool onlyDigits = number;
    bool initials = true;          // every group so far is one or two letters
    std::size_t groupLetters = 0;  // letters in the current dot-separated group
    std::size_t dots = 0;
    std::size_t q = p;
    while (true) {
      Kind last = Kind::kOther;
      while (q < end) {
        const Glyph g = glyphAt(text_, q);
        if (g.kind == Kind::kLetter || (g.kind == Kind::kMark && last == Kind::kLetter)) {
          if (last == Kind::kDigit && number && !numberKeepsLetters(q, end)) {
            core.end = q;
            core.plainLetters = false;
            return core;
          }
          last = Kind::kLetter;
          ++groupLetters;
          onlyDigits = false;
        } else if (g.kind == Kind::kDigit || g.kind == Kind::kMark) {
          if (last == Kind::kLetter) core.plainLetters = false;
          last = Kind::kDigit;
          initials = false;
        } else {
          break;
        }
        q += g.size;
      }
      if (number) core.plainLetters = false;
      if (groupLetters > 2) initials = false;
      const unsigned char c = byteAt(q, end);
      if (onlyDigits && (c == '-' || c == '/')) {
        const std::size_t r = c == '-' ? hyphenatedNumberEnd(p, q, end) : slashedNumberEnd(p, q, end);
        if (r == 0) break;
        q = r;
        onlyDigits = false;
        initials = false;
        continue;
      }
      if (c == '.' && dotEndsAbbreviation(p, q, end, core, initials)) {
        core.end = q + 1;
        core.keepsDot = true;
        return core;
      }
      const std::size_t join = connectorAt(p, q, end);
      if (join == 0) break;
      if (c == '.') {
        ++dots;
        groupLetters = 0;
      } else {
        initials = false;
      }
      if (apostropheAt(q, end) != 0) {
        core.apostrophe = q;
        core.apostropheSize = join;
      }
      core.plainLetters = false;
      onlyDigits = false;
      q += join;
      if (c == '$' && isAsciiDigit(byteAt(q, end))) break;  // "US$|4.5"
    }
    core.end = q;
    core.dottedInitials = initials && dots > 0;
    return core;
  }

  // Bytes of a connector at q that joins the word before it to what follows, 0 when the word ends
  // at q.
  std::size_t connectorAt(std::size_t p, std::size_t q, std::size_t end) const {
    if (q >= end || q == p) return 0;
    const auto c = static_cast<unsigned char>(text_[q]);
    const auto prev = static_cast<unsigned char>(text_[q - 1]);
    const unsigned char next = byteAt(q + 1, end);
    switch (c) {
      case '.':
        return isAlnum(kindAt(q + 1, end)) ? 1 : 0;
      case ',':  // "2,000", and the decimal comma of "3,40"
      case ':':  // "3:29"
        return isAsciiDigit(prev) && isAsciiDigit(next) ? 1 : 0;
      case '&':  // "AT&T", "p&l"
        return isAsciiLetter(prev) && isAsciiLetter(next) ? 1 : 0;
      case '$':  // "US$", "co$t"
        return isAsciiLetter(prev) ? 1 : 0;
      case '_':
        return isAlnum(kindAt(q + 1, end)) ? 1 : 0;
      case '-':
        return isHyphenPrefix(p, q) && isAlnum(kindAt(q + 1, end)) ? 1 : 0;
      default:
        break;
    }
    if (const std::size_t a = apostropheAt(q, end)) {
      // "Shi'ite", "don't", "Bush's", "1950's"; not a closing quote or a plural possessive.
      if (kindAt(q + a, end) == Kind::kLetter) return a;
    }
    return 0;
  }

  // Where a clitic starts inside the word, or nullopt when the apostrophe belongs to the word.
  std::optional<std::size_t> cliticStart(std::size_t p, const Core& core) const {
    if (core.apostrophe == std::string_view::npos) return std::nullopt;
    const std::size_t after = core.apostrophe + core.apostropheSize;
    const std::string_view tail = slice(after, core.end);
    const std::string_view head = slice(p, core.apostrophe);
    if (equalsLower(tail, "t")) {
      if (!head.empty() && lower(static_cast<unsigned char>(head.back())) == 'n') return core.apostrophe - 1;
      return std::nullopt;
    }
    if (equalsLower(tail, "ll") && (equalsLower(head, "ya") || equalsLower(head, "y"))) return std::nullopt;
    for (std::string_view clitic : kClitics) {
      if (!equalsLower(tail, clitic)) continue;
      // A decade keeps its "'s" ("1950's").
      if (clitic == "s" && isAsciiDigit(static_cast<unsigned char>(head.back()))) return std::nullopt;
      return core.apostrophe;
    }
    return std::nullopt;
  }

  const Fused* fusedWord(std::size_t p, std::size_t q) const {
    if (q - p > 8) return nullptr;
    const std::uint64_t key = packedLower(slice(p, q));
    const auto* it = std::lower_bound(kFusedKeys.begin(), kFusedKeys.end(), key);
    return it != kFusedKeys.end() && *it == key ? &kFused[it - kFusedKeys.begin()] : nullptr;
  }

  bool isAbbreviation(std::size_t p, const Core& core) const {
    if (core.dottedInitials) return true;
    if (!core.plainLetters) return false;
    const std::size_t size = core.end - p;
    if (size == 1) return isAsciiUpper(static_cast<unsigned char>(text_[p]));
    return isListedAbbreviation(slice(p, core.end));
  }

  std::size_t slashAbbreviationEnd(std::size_t p, std::size_t end) const {
    for (std::string_view a : kSlashAbbreviations) {
      if (end - p >= a.size() && equalsLower(slice(p, p + a.size()), a) &&
          !isAlnum(kindAt(p + a.size(), end)))
        return p + a.size();
    }
    return 0;
  }

  std::size_t cutWord(std::size_t p, std::size_t end) {
    if (byteAt(p + 1, end) == '/')
      if (const std::size_t s = slashAbbreviationEnd(p, end)) return emit(p, s);
    const Core core = scanCore(p, end);
    const std::size_t q = core.end;
    if (core.keepsDot) return emit(p, q);
    if (kCutsFileName.contains(byteAt(q, end)))
      if (const std::size_t f = fileNameEnd(p, end)) return emit(p, f);
    if (const auto clitic = cliticStart(p, core)) {
      emit(p, *clitic);
      const std::size_t tail = core.apostrophe + core.apostropheSize;
      if (equalsLower(slice(tail, q), "ma")) {  // "I'ma" is I|'m|a
        emit(*clitic, tail + 1);
        return emit(tail + 1, q);
      }
      return emit(*clitic, q);
    }
    if (core.plainLetters) {
      if (const Fused* f = fusedWord(p, q)) {
        emit(p, p + f->cut);
        if (f->secondCut != 0) {
          emit(p + f->cut, p + f->secondCut);
          return emit(p + f->secondCut, q);
        }
        return emit(p + f->cut, q);
      }
      if (slice(p, q) == "Yahoo" && byteAt(q, end) == '!') return emit(p, q + 1);
      if (equalsLower(slice(p, q), "its") && q == end && nextWordIn(kAfterItIs, q)) {
        emit(p, p + 2);
        return emit(p + 2, q);
      }
    }
    // An abbreviation keeps its dot, except at the very end of the text, where the treebank reads
    // the dot as the full stop; before an ellipsis the dots all go to the ellipsis.
    if (byteAt(q, end) == '.' && isAbbreviation(p, core) &&
        !(byteAt(q + 1, end) == '.' && byteAt(q + 2, end) == '.') && !onlySpaceAfter(q + 1)) {
      return emit(p, q + 1);
    }
    return emit(p, q);
  }

  // --- punctuation and symbols

  std::size_t cutPunctuation(std::size_t p, std::size_t chunkBegin, std::size_t end, Glyph g) {
    const auto c = static_cast<unsigned char>(text_[p]);
    if (const std::size_t a = apostropheAt(p, end)) return cutApostrophe(p, a, chunkBegin, end);
    if (curlyQuoteAt(p, end) && curlyQuoteAt(p + 3, end)) return emit(p, p + 6);  // ‘’ as a quote
    const bool wordStart = !alnumBefore(p, chunkBegin);
    if (c == '.' && wordStart) {
      const std::size_t r = asciiLettersEnd(p + 1, end);
      if (r > p + 1 && !isAlnum(kindAt(r, end)) && isListed(kExtensions, slice(p + 1, r))) return emit(p, r);
    }
    if (c == '.' || c == '!' || c == '?') return emit(p, stopsEnd(p, end));
    // "+852", a mention "@Ryan", a tag "#audiobooks".
    const unsigned char next = byteAt(p + 1, end);
    if (wordStart && ((c == '+' && isAsciiDigit(next)) || ((c == '@' || c == '#') && isAsciiLetter(next))))
      return emit(p, scanCore(p + 1, end).end);
    if (c == '-' || c == '=' || (c == '<' && (next == '-' || next == '='))) return emit(p, arrowEnd(p, end));
    if (kRuns.contains(c)) {
      std::size_t q = p + 1;
      while (byteAt(q, end) == c) ++q;
      return emit(p, q);
    }
    return emit(p, symbolEnd(p, end, g));
  }

  // A run of full stops, or of question and exclamation marks with at most one full stop: "...",
  // "?!", ".?", "!!" but "...|?".
  std::size_t stopsEnd(std::size_t p, std::size_t end) const {
    std::size_t q = p + 1;
    if (text_[p] == '.' && byteAt(q, end) == '.') {
      while (byteAt(q, end) == '.') ++q;
      return q;
    }
    while (byteAt(q, end) == '!' || byteAt(q, end) == '?') ++q;
    if (text_[p] != '.' && byteAt(q, end) == '.' && byteAt(q + 1, end) != '.') ++q;
    return q;
  }

  // Dashes and rules, "--", "==----", and arrows drawn with them: "->", "<==".
  std::size_t arrowEnd(std::size_t p, std::size_t end) const {
    std::size_t q = text_[p] == '<' ? p + 1 : p;
    while (byteAt(q, end) == '-' || byteAt(q, end) == '=') ++q;
    if (text_[p] != '<' && byteAt(q, end) == '>') ++q;
    return q;
  }

  std::size_t cutApostrophe(std::size_t p, std::size_t a, std::size_t chunkBegin, std::size_t end) {
    if (text_[p] == '\'' && byteAt(p + 1, end) == '\'') return emit(p, p + 2);  // '' as a quote
    if (a == 3 && curlyQuoteAt(p + 3, end)) return emit(p, p + 6);              // ’’
    if (text_[p] == '`' && byteAt(p + 1, end) == '`') return emit(p, p + 2);
    const bool wordStart = !alnumBefore(p, chunkBegin);
    if (!wordStart) return emit(p, p + a);
    const std::size_t q = p + a;
    // A year or decade: '07, '90s.
    if (asciiDigitsEnd(q, end) == q + 2) {
      std::size_t r = q + 2;
      if (lower(byteAt(r, end)) == 's') ++r;
      if (!isAlnum(kindAt(r, end))) return emit(p, r);
    }
    // A clitic standing alone: "Bout 's".
    const std::size_t r = asciiLettersEnd(q, end);
    if (r > q && !isAlnum(kindAt(r, end))) {
      const std::string_view tail = slice(q, r);
      if (!equalsLower(tail, "ma") && isListed(kClitics, tail)) return emit(p, r);
    }
    return emit(p, q);
  }

  // One symbol with the marks, selectors and joined characters that belong to it.
  //
  // A run of bytes that are not UTF-8 is one symbol, with the marks among and after them. Such
  // bytes mostly come from text in another encoding or from binary data, and each of them cut
  // apart would be a token that the tagger reports: a megabyte of them would cost as much as a
  // million words. As one token the run costs what a word of its length costs, as a run of letters
  // without spaces does or a repeated "***". It starts and ends where a lone bad byte would, so
  // the letters and valid symbols beside it are cut the same either way.
  std::size_t symbolEnd(std::size_t p, std::size_t end, Glyph g) const {
    std::size_t q = p + g.size;
    while (q < end) {
      const Glyph next = glyphAt(text_, q);
      if (g.kind == Kind::kBad && next.kind == Kind::kBad) {
        q += next.size;
        continue;
      }
      if (next.kind != Kind::kMark) break;
      const bool zwj = next.size == 3 && slice(q, q + 3) == "\u200D";
      q += next.size;
      if (zwj && q < end) q += glyphAt(text_, q).size;
    }
    return q;
  }

  std::string_view text_;
  std::vector<Token>& tokens_;
  bool chunkHasAt_ = false;           // whether the chunk being cut could hold an e-mail address
  std::size_t noFileNameBefore_ = 0;  // the end of the last run that holds no file name
};

}  // namespace

std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  tokens.reserve(text.size() / 4 + 4);  // English runs at about one token in five bytes
  Cutter(text, tokens).run(std::numeric_limits<std::size_t>::max(), [] {});
  return tokens;
}

void tokenize(std::string_view text, const TokenSink& take) {
  // Large enough that handing over costs nothing; with the most that one cut adds ("I'ma" is
  // I|'m|a), the batch fits in 1 kB, a block that the allocator keeps at hand.
  constexpr std::size_t kMostAtOnce = 3;
  constexpr std::size_t kBatch = 64 - kMostAtOnce;
  std::vector<Token> tokens;
  tokens.reserve(kBatch + kMostAtOnce);
  Cutter(text, tokens).run(kBatch, [&] {
    take(tokens);
    tokens.clear();
  });
  if (!tokens.empty()) take(tokens);
}

}  // namespace corvanel::tagger
