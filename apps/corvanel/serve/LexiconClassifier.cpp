/*
 * Scores a text in one pass over its tagged words and maps the sum to a probability with a
 * logistic curve. Words are lower-cased first; then the clause, negation and name checks run in
 * that order before a polarity is looked up, by part of speech first and by the bare token if that
 * gives nothing. A negation flag carries over from word to word until a clause ends. The
 * classifier shares ownership of a const lexicon and changes nothing between calls.
 */
#include "LexiconClassifier.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "text/tagger/Tagger.h"

namespace corvanel::serve {
namespace {

constexpr std::array<std::string_view, 15> kNegations = {"not",     "no",     "never",   "n't",     "nothing",
                                                         "nobody",  "none",   "neither", "nor",     "cannot",
                                                         "without", "hardly", "barely",  "nowhere", "dont"};

bool isNegation(std::string_view word) {
  for (const auto negation : kNegations)
    if (word == negation) return true;
  // Catches contractions that arrive as one word, such as "isn't"; the bare "n't" is already in
  // the list. Expects lower-cased input.
  return word.size() > 3 && word.ends_with("n't");
}

bool endsClause(std::string_view between) {
  return between.find_first_of(".,!?;:") != std::string_view::npos;
}

char partOfSpeech(std::string_view tag) {
  if (tag == "Noun") return 'n';
  if (tag == "Verb") return 'v';
  if (tag == "Adjective") return 'a';
  if (tag == "Adverb") return 'r';
  return 0;
}

bool isName(std::string_view tag) { return tag.ends_with("Name"); }

// Lower-cased ASCII letters, and typographic apostrophes (U+2019) as the lexicon writes them.
std::string lowered(std::string_view word) {
  std::string out;
  out.reserve(word.size());
  for (std::size_t i = 0; i < word.size(); ++i) {
    // Near the end substr yields fewer than three bytes and the comparison just fails. On a match,
    // i += 2 and the loop's own step together pass the three bytes.
    if (word.substr(i, 3) == "\xE2\x80\x99") {
      out += '\'';
      i += 2;
      continue;
    }
    const char c = word[i];
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

class Lexicon final : public SentimentClassifier {
 public:
  Lexicon(std::shared_ptr<const SenseLexicon> lexicon, Calibration calibration)
      : lexicon_(std::move(lexicon)), calibration_(calibration) {}
  Sentiment classify(std::string_view text) const override {
    // With scale 1 and offset 0, a score of 2 gives 1 / (1 + e^-2), about 0.88. A text without any
    // scored word has score 0, so the offset alone decides.
    const double margin = calibration_.scale * lexiconScore(*lexicon_, text) + calibration_.offset;
    const auto positive = static_cast<float>(1.0 / (1.0 + std::exp(-margin)));
    return {1.0f - positive, positive};
  }

 private:
  std::shared_ptr<const SenseLexicon> lexicon_;
  Calibration calibration_;
};

}  // namespace

float lexiconScore(const SenseLexicon& lexicon, std::string_view text) {
  const auto spans = tagger::tag(text);
  std::vector<std::string> words;
  words.reserve(spans.size());
  for (const auto& span : spans) words.push_back(lowered(text.substr(span.begin, span.end - span.begin)));
  SenseLexicon::Context context(words.begin(), words.end());

  float score = 0;
  bool negated = false;
  std::size_t previousEnd = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const auto& span = spans[i];
    const std::string& word = words[i];
    // Must precede the negation test, so that a negation opening a new clause still takes effect.
    if (endsClause(text.substr(previousEnd, span.begin - previousEnd)) || word == "but") negated = false;
    previousEnd = span.end;
    if (isNegation(word)) {
      // Set rather than toggled: two negations in one clause still flip the sign once.
      negated = true;
      continue;
    }
    if (isName(span.tag)) continue;
    std::optional<float> polarity;
    if (const char pos = partOfSpeech(span.tag); pos != 0) {
      context.erase(word);  // a word is no context for itself
      polarity = lexicon.polarity(word, pos, context);
      // Put back before the next word, whose sense may depend on it.
      context.insert(word);
    }
    if (!polarity) polarity = lexicon.tokenPolarity(word);
    if (polarity) score += negated ? -*polarity : *polarity;
  }
  return score;
}

std::unique_ptr<SentimentClassifier> lexiconClassifier(std::shared_ptr<const SenseLexicon> lexicon,
                                                       Calibration calibration) {
  return std::make_unique<Lexicon>(std::move(lexicon), calibration);
}

}  // namespace corvanel::serve
