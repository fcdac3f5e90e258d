#pragma once
// The tokenizer under the English tagger (internal header, not installed).
//
//   std::string_view text = "I don't know, Dr. Who.";
//   for (const corvanel::tagger::Token& t : corvanel::tagger::tokenize(text))
//     std::cout << text.substr(t.begin, t.end - t.begin) << '\n';
//   // I | do | n't | know | , | Dr. | Who | .
//
// It cuts text the way the English Web Treebank does: punctuation stands apart from words, clitics
// are split off their host (do|n't, it|'s, I|'m, can|not, gon|na), while numbers, decimals, times,
// dates, phone numbers, URLs, e-mail addresses, abbreviations with dots and emoticons stay whole.
// Any byte string is accepted: a run of bytes that are not part of valid UTF-8 is one symbol.
// Time and memory are linear in the length of the text. The functions keep no state: any number of
// threads may call them at once.

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "text/tagger/SpanText.h"

namespace corvanel::tagger {

/// One token: the bytes [begin, end) of the text.
struct Token {
  std::size_t begin;
  std::size_t end;
};

/// Cuts English text the way the treebank does. Whitespace is never part of a token and is not
/// reported; punctuation IS reported as tokens (the tagger uses it as context and drops it later).
std::vector<Token> tokenize(std::string_view text);

/// Receives tokens in text order, a few dozen at a time.
using TokenSink = std::function<void(std::span<const Token>)>;

/// Cuts `text` into the same tokens as tokenize(text) but hands them to `take` as it goes, so that
/// a long text without line breaks never holds all its tokens at once: what it holds beyond the
/// text is a constant.
void tokenize(std::string_view text, const TokenSink& take);

}  // namespace corvanel::tagger
