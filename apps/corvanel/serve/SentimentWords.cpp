/*
 * Cuts text into the feature list for sentiment models. sentimentFeatures splits at ASCII
 * whitespace and hands each piece to a Cutter, which separates words from punctuation. The Cutter
 * carries the negation flag and the current clause from piece to piece, so pieces must arrive in
 * text order, and finish() must come last to flush the open clause. Changing any rule here changes
 * the features, and models trained on the old ones would no longer match.
 */
#include "SentimentWords.h"

#include <array>
#include <string>
#include <vector>

namespace corvanel::serve {
namespace {

// Forms ending in "n't" are caught by suffix in isNegation; the list adds whole words and a few
// spellings without the apostrophe.
constexpr std::array<std::string_view, 16> kNegations = {
    "not",    "no",      "never",  "nothing", "nobody",  "none", "neither", "nor",
    "cannot", "without", "hardly", "barely",  "nowhere", "dont", "didnt",   "isnt"};

bool isSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
// Bytes from 0x80 up count as word bytes, which keeps multi-byte UTF-8 characters in one piece;
// the apostrophe keeps "don't" whole.
bool isWordByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '\'' || c >= 0x80;
}
bool hasLetterOrDigit(std::string_view piece) {
  for (const unsigned char c : piece)
    if (c < 0x80 && c != '\'' && isWordByte(c)) return true;
  return false;
}
bool endsClause(unsigned char c) {
  return c == '.' || c == ',' || c == '!' || c == '?' || c == ';' || c == ':';
}

// An emoticon or an emoji: a short piece without ASCII letters or digits that is more than
// marks of punctuation.
bool isSymbolWord(std::string_view piece) {
  // Lengths are in bytes: two four-byte emoji fit, while three in a row go through word() as one
  // word.
  if (piece.size() < 2 || piece.size() > 8) return false;
  for (const unsigned char c : piece)
    if (!endsClause(c) && c != '-' && c != '"' && c != '\'') return true;
  return false;
}

bool isNegation(std::string_view word) {
  if (word.size() > 3 && word.ends_with("n't")) return true;
  for (const auto negation : kNegations)
    if (word == negation) return true;
  return false;
}

std::string lowered(std::string_view word) {
  std::string out(word);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Walks the text once, clause by clause: unigrams go straight out, each clause's words are kept
// for its pairs.
class Cutter {
 public:
  // The last clause must be closed first, or its pairs would be missing. The unigrams are moved
  // out, so a Cutter serves one text.
  TokenList finish() {
    endClause();
    unigrams_.insert(unigrams_.end(), std::make_move_iterator(pairs_.begin()),
                     std::make_move_iterator(pairs_.end()));
    return std::move(unigrams_);
  }

  void piece(std::string_view piece) {
    // A symbol word joins the clause for pairing but gets no "NOT_", and the ':' in ":-)" does not
    // end the clause.
    if (!hasLetterOrDigit(piece) && isSymbolWord(piece)) {
      unigrams_.emplace_back(piece);
      clause_.emplace_back(piece);
      return;
    }
    std::size_t i = 0;
    while (i < piece.size()) {
      const auto c = static_cast<unsigned char>(piece[i]);
      if (!isWordByte(c)) {
        mark(c);
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < piece.size() && isWordByte(static_cast<unsigned char>(piece[end]))) ++end;
      word(piece.substr(i, end - i));
      i = end;
    }
  }

 private:
  void mark(unsigned char c) {
    // "!" goes to the unigrams and not to the clause, so it forms no pairs; "!!" adds two.
    if (c == '!') unigrams_.emplace_back("!");
    if (endsClause(c)) endClause();
  }

  void word(std::string_view raw) {
    while (!raw.empty() && raw.front() == '\'') raw.remove_prefix(1);
    while (!raw.empty() && raw.back() == '\'') raw.remove_suffix(1);
    if (raw.empty()) return;
    std::string w = lowered(raw);
    // Closes the clause before "but" is added, so "but" opens the next one: "good but fun" yields
    // "but_fun" and no "good_but".
    if (w == "but") endClause();
    if (isNegation(w)) {
      unigrams_.push_back(w);
      negated_ = true;
    } else {
      unigrams_.push_back(negated_ ? "NOT_" + w : w);
    }
    // The clause keeps the word without its prefix, so "not good" yields the unigram "NOT_good"
    // but the pair "not_good".
    clause_.push_back(std::move(w));
  }

  void endClause() {
    // n words give n - 1 pairs; starting at 1 makes an empty or one-word clause give none.
    for (std::size_t i = 1; i < clause_.size(); ++i) pairs_.push_back(clause_[i - 1] + "_" + clause_[i]);
    clause_.clear();
    negated_ = false;
  }

  TokenList unigrams_;
  TokenList pairs_;
  std::vector<std::string> clause_;
  bool negated_ = false;
};

}  // namespace

TokenList sentimentFeatures(std::string_view text) {
  Cutter cutter;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSpace(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t end = i;
    while (end < text.size() && !isSpace(static_cast<unsigned char>(text[end]))) ++end;
    if (end > i) cutter.piece(text.substr(i, end - i));
    i = end;
  }
  return cutter.finish();
}

}  // namespace corvanel::serve
