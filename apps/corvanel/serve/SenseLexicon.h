// Word senses with polarities, and the choice of a sense in context (the "WSD-SentiWordNet"
// classifier's lexicon).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvanel::serve {

/// The senses of lemmas by part of speech ('n', 'v', 'a', 'r'), each with a polarity in [-1, 1]
/// and a signature (the content words of its synonyms and gloss), plus WordNet's irregular forms
/// and polar tokens outside WordNet:
///
///     SenseLexicon lexicon = SenseLexicon::parse(text);        // throws std::runtime_error
///     auto p = lexicon.polarity("movies", 'n', context);       // the lemma "movie", in context
///
/// The text format is described in tools/train-sentiment/build-lexicon.py. Immutable once
/// parsed; const members may run on any number of threads.
class SenseLexicon {
 public:
  using Context = std::unordered_set<std::string_view>;

  static SenseLexicon parse(std::string_view text);

  /// The polarity of `word` (lower case) as part of speech `pos`: its lemma's sense whose
  /// signature shares the most words with `context` (ties and no overlap: the most frequent
  /// sense). Nothing when the lexicon does not hold the word.
  std::optional<float> polarity(std::string_view word, char pos, const Context& context) const;
  /// The polarity of a token outside WordNet (":)", "lol"), or nothing.
  std::optional<float> tokenPolarity(std::string_view token) const;

  std::size_t lemmaCount() const { return lemmas_.size(); }

 private:
  struct Sense {
    float polarity;
    std::vector<std::string> signature;
  };
  using Senses = std::vector<Sense>;
  const Senses* find(std::string_view lemma, char pos) const;
  const Senses* lemmatized(std::string_view word, char pos) const;

  std::unordered_map<std::string, Senses> lemmas_;          // key: pos, then the lemma
  std::unordered_map<std::string, std::string> irregular_;  // key: pos, then the form
  std::unordered_map<std::string, float> tokens_;
};

}  // namespace corvanel::serve
