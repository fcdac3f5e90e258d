// The bytes of a text that a token or a tagged span covers.
#pragma once

#include <string_view>

namespace corvanel::tagger {

/// The bytes [span.begin, span.end) of `text`; `Span` is a Token, a TaggedSpan or anything else
/// with the same two offsets.
template <typename Span>
constexpr std::string_view textOf(std::string_view text, const Span& span) {
  return text.substr(span.begin, span.end - span.begin);
}

}  // namespace corvanel::tagger
