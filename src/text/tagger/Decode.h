// Greedy decoding of a token sequence, shared by the tagger and its trainer: the trainer decodes
// with the weights it is learning, the tagger with the compiled model, both by these steps.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "text/tagger/Features.h"
#include "text/tagger/TaggerModel.h"

namespace corvanel::tagger {

/// Index of the highest score; the first one wins a tie, so decoding is deterministic.
template <typename Score>
std::size_t argmax(std::span<const Score> scores) {
  std::size_t best = 0;
  for (std::size_t c = 1; c < scores.size(); ++c)
    if (scores[c] > scores[best]) best = c;
  return best;
}

/// Per token, the model's row of summed weights of the word's own features (WordRows), or
/// nullptr; empty when there are none (as while training).
using OwnRows = std::span<const unsigned char* const>;

/// Starts `scores` from token i's own row at `offset` (in weights) and returns true, or zeroes
/// them and returns false when the token has no row.
template <typename Score>
bool startScores(OwnRows own, std::size_t i, std::size_t offset, std::span<Score> scores) {
  if (own.empty() || own[i] == nullptr) {
    std::fill(scores.begin(), scores.end(), Score{});
    return false;
  }
  for (std::size_t c = 0; c < scores.size(); ++c) {
    std::int32_t w;
    std::memcpy(&w, own[i] + (offset + c) * 4, 4);
    scores[c] = static_cast<Score>(w);
  }
  return true;
}

/// Chooses a lexical class for every token, left to right. `fixed(i)` gives the dictionary class
/// of token i or -1; `right` is empty for the first pass and holds its classes for the second;
/// `own` and `offset` give the rows of known words for this pass.
template <typename Score, typename Scorer, typename Fixed>
void decodeClasses(std::span<const TokenInfo> tokens, const Scorer& scorer, Fixed&& fixed,
                   std::span<const std::uint8_t> right, std::vector<std::uint8_t>& out, OwnRows own = {},
                   std::size_t offset = 0) {
  out.assign(tokens.size(), 0);
  std::vector<Feature> features;
  std::vector<Score> scores(scorer.classCount());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (const int c = fixed(i); c >= 0) {
      out[i] = static_cast<std::uint8_t>(c);
      continue;
    }
    features.clear();
    const bool started = startScores<Score>(own, i, offset, scores);
    classFeatures(tokens, i, std::span(out).first(i), right, !started, features);
    scorer.score(features, scores);
    out[i] = static_cast<std::uint8_t>(argmax<Score>(scores));
  }
}

/// Which name label may follow which: "I-X" only after "B-X" or "I-X". Label names are the
/// IOB2 ones ("O", "B-PER", "I-PER", ...); index [previous + 1][next], previous -1 at the start.
/// It also knows which labels begin and continue each type of name, which the rules after
/// decoding (splitJoinedPlaces(), nameDefinedAcronyms(), joinQuotedInvertedNames()) read.
class LabelRules {
 public:
  explicit LabelRules(std::span<const std::string_view> names)
      : names_(names.begin(), names.end()), begins_(names.size(), -1), continues_(names.size(), -1) {
    const std::size_t count = names.size();
    allowed_.assign((count + 1) * count, true);
    for (std::size_t label = 0; label < count; ++label) {
      if (names[label].size() < 3 || names[label][1] != '-') continue;
      for (std::size_t other = 0; other < count; ++other)
        if (names[other].size() > 2 && names[other].substr(2) == names[label].substr(2))
          (names[other][0] == 'B' ? begins_ : continues_)[label] = static_cast<int>(other);
    }
    for (std::size_t next = 0; next < count; ++next) {
      if (!isInside(next)) continue;
      allowed_[next] = false;  // nothing before it
      for (std::size_t prev = 0; prev < count; ++prev)
        allowed_[(prev + 1) * count + next] = continues_[prev] == static_cast<int>(next);
    }
  }
  bool allowed(int previous, std::size_t next) const {
    return allowed_[static_cast<std::size_t>(previous + 1) * names_.size() + next];
  }
  /// The label called `name` ("B-LOC"); -1 when the model has none.
  int label(std::string_view name) const {
    const auto it = std::find(names_.begin(), names_.end(), name);
    return it == names_.end() ? -1 : static_cast<int>(it - names_.begin());
  }
  /// The labels that begin and continue a name of the type of `label`; -1 for "O".
  int beginOf(std::size_t label) const { return begins_[label]; }
  int insideOf(std::size_t label) const { return continues_[label]; }
  bool isInside(std::size_t label) const { return continues_[label] == static_cast<int>(label); }

 private:
  std::vector<std::string_view> names_;
  std::vector<bool> allowed_;
  std::vector<int> begins_, continues_;
};

/// Chooses a name label for every token by a left-to-right beam search of width `beam` (1 is
/// greedy), never breaking the IOB2 rules. Ties go to the earlier hypothesis and the lower
/// label, so the result is deterministic. Training passes the `gold` labels: the search then
/// stops at the first token where no hypothesis in the beam agrees with them, and returns that
/// token's index with `out` holding the best hypothesis up to it; otherwise it returns the
/// number of tokens.
template <typename Score, typename Scorer>
std::size_t decodeNames(std::span<const TokenInfo> tokens, std::span<const std::uint8_t> classes,
                        const Scorer& scorer, const LabelRules& rules, std::size_t beam,
                        std::vector<std::uint8_t>& out, std::span<const std::uint8_t> gold = {},
                        OwnRows own = {}, std::size_t offset = 0) {
  using Total = std::conditional_t<std::is_floating_point_v<Score>, double, std::int64_t>;
  struct Node {
    Total total;
    std::uint8_t label;
    std::uint32_t parent;  // index in the previous step
  };
  const std::size_t n = tokens.size();
  const std::size_t labels = scorer.classCount();
  const std::size_t width = beam == 0 ? 1 : beam;
  out.assign(n, 0);
  if (n == 0) return 0;
  // Step i keeps its hypotheses in nodes[i * width, i * width + kept[i]).
  std::vector<Node> nodes(n * width);
  std::vector<std::size_t> kept(n, 0);
  std::size_t stop = n;
  std::uint32_t goldAt = 0;  // where the gold prefix sits in the previous step
  std::vector<Feature> features;
  std::vector<Score> context(labels), scores(labels);
  std::vector<Node> candidates;
  candidates.reserve(width * labels);
  // Hypotheses that end in the same label share the scores of the features that read it.
  std::vector<Score> byPrevious((labels + 1) * labels);
  std::vector<bool> scored(labels + 1);
  for (std::size_t i = 0; i < n; ++i) {
    features.clear();
    const bool started = startScores<Score>(own, i, offset, context);
    nameContextFeatures(tokens, i, classes, !started, features);
    scorer.score(features, context);
    candidates.clear();
    std::fill(scored.begin(), scored.end(), false);
    const std::size_t hypotheses = i == 0 ? 1 : kept[i - 1];
    for (std::size_t h = 0; h < hypotheses; ++h) {
      const Node* node = i == 0 ? nullptr : &nodes[(i - 1) * width + h];
      const int previous = node ? node->label : kNoTag;
      const int beforePrevious = i >= 2 ? nodes[(i - 2) * width + node->parent].label : kNoTag;
      const auto shared =
          std::span(byPrevious).subspan(static_cast<std::size_t>(previous + 1) * labels, labels);
      if (!scored[static_cast<std::size_t>(previous + 1)]) {
        scored[static_cast<std::size_t>(previous + 1)] = true;
        std::copy(context.begin(), context.end(), shared.begin());
        features.clear();
        namePreviousFeatures(tokens, i, classes, previous, features);
        scorer.score(features, shared);
      }
      scores.assign(shared.begin(), shared.end());
      const Feature twoBack = nameTwoBackFeature(previous, beforePrevious);
      scorer.score(std::span(&twoBack, 1), scores);
      const Total base = node ? node->total : Total{};
      for (std::size_t c = 0; c < labels; ++c)
        if (c == 0 || rules.allowed(previous, c))
          candidates.push_back({base + static_cast<Total>(scores[c]), static_cast<std::uint8_t>(c),
                                static_cast<std::uint32_t>(h)});
    }
    const std::size_t keep = std::min(width, candidates.size());
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(keep),
                      candidates.end(), [](const Node& a, const Node& b) {
                        if (a.total != b.total) return a.total > b.total;
                        if (a.parent != b.parent) return a.parent < b.parent;
                        return a.label < b.label;
                      });
    std::copy(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(keep),
              nodes.begin() + static_cast<std::ptrdiff_t>(i * width));
    kept[i] = keep;
    if (!gold.empty()) {
      std::size_t g = 0;
      const Node* step = &nodes[i * width];
      while (g < keep && !(step[g].label == gold[i] && (i == 0 || step[g].parent == goldAt))) ++g;
      if (g == keep) {
        stop = i;
        break;
      }
      goldAt = static_cast<std::uint32_t>(g);
    }
  }
  const std::size_t last = stop == n ? n - 1 : stop;
  std::uint32_t at = 0;  // the best hypothesis comes first
  for (std::size_t i = last + 1; i-- > 0;) {
    out[i] = nodes[i * width + at].label;
    at = nodes[i * width + at].parent;
  }
  return stop;
}

/// Beam width of the name search at run time.
inline constexpr std::size_t kNameBeam = 3;

/// Both class passes over the shared section: `passes` scores 2n classes, the first n for the
/// first pass and the rest for the second. The first pass sums the second pass's weights of the
/// same features on the way; the second pass then adds only its right-context templates, unless
/// its own choices to the left differ from the first pass's (then it scores the token afresh).
/// Gives the same classes as decodeClasses run twice with the two halves.
template <typename Fixed>
void decodePasses(std::span<const TokenInfo> tokens, const LinearModel& passes, Fixed&& fixed, OwnRows own,
                  std::vector<std::uint8_t>& first, std::vector<std::uint8_t>& out) {
  const std::size_t n = tokens.size();
  const std::size_t classes = passes.classCount() / 2;
  first.assign(n, 0);
  out.assign(n, 0);
  std::vector<std::int32_t> later(n * classes);  // per token: the second half of the first pass's sums
  std::vector<Feature> features;
  std::vector<std::int32_t> scores(2 * classes);
  const auto firstHalf = std::span(scores).first(classes);
  const auto secondHalf = std::span(scores).subspan(classes);
  for (std::size_t i = 0; i < n; ++i) {
    if (const int c = fixed(i); c >= 0) {
      first[i] = static_cast<std::uint8_t>(c);
      continue;
    }
    features.clear();
    const bool started = startScores<std::int32_t>(own, i, 0, scores);
    classFeatures(tokens, i, std::span(first).first(i), {}, !started, features);
    passes.score(features, scores);
    first[i] = static_cast<std::uint8_t>(argmax<std::int32_t>(firstHalf));
    std::copy(secondHalf.begin(), secondHalf.end(), later.begin() + static_cast<std::ptrdiff_t>(i * classes));
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (const int c = fixed(i); c >= 0) {
      out[i] = static_cast<std::uint8_t>(c);
      continue;
    }
    features.clear();
    const bool sameLeft = (i < 1 || out[i - 1] == first[i - 1]) && (i < 2 || out[i - 2] == first[i - 2]);
    if (sameLeft) {
      std::copy_n(later.begin() + static_cast<std::ptrdiff_t>(i * classes), classes, secondHalf.begin());
      classRightFeatures(tokens, i, std::span(out).first(i), first, features);
    } else {
      const bool started = startScores<std::int32_t>(own, i, 0, scores);
      classFeatures(tokens, i, std::span(out).first(i), first, !started, features);
    }
    passes.score(features, scores);
    out[i] = static_cast<std::uint8_t>(argmax<std::int32_t>(std::span<const std::int32_t>(secondHalf)));
  }
}

/// Fills in what the lexicon knows of a token and returns its entry.
inline LexiconEntry lookUp(const Lexicon& lexicon, TokenInfo& token) {
  const LexiconEntry entry = lexicon.find(token.exact);
  token.classes = entry.classes;
  token.names = entry.names;
  const LexiconEntry lowered = lexicon.find(Lexicon::lowerKey(token.lower));
  token.lowerClasses = lowered.classes;
  token.nameShare = entry.nameShare;
  token.lowerNames = lowered.names;
  token.lowerNameShare = lowered.nameShare;
  if (entry.classes == 0)
    for (std::size_t n = 0; n < 4; ++n)
      if (token.stem[n] != 0) token.stemClasses[n] = lexicon.find(Lexicon::lowerKey(token.stem[n])).classes;
  return entry;
}

/// Longest run of tokens that the gazetteer is asked about.
inline constexpr std::size_t kMaxListedRun = 6;

/// Marks every token with the gazetteer's runs that cover it (TokenInfo::listed). A longer run
/// is looked up only when the gazetteer says that its prefix begins one, so most tokens cost a
/// single look-up. `Listed` is the model's Gazetteer or, while training, anything with the same
/// find() and empty().
template <typename Listed>
void markListed(const Listed& gazetteer, std::span<TokenInfo> tokens) {
  if (gazetteer.empty()) return;
  // The six name types of an entry: the outside lists' three, then the training data's.
  const auto types = [](std::uint32_t entry) { return (entry & 7u) | ((entry >> 4) & 0x38u); };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    std::uint64_t key = Gazetteer::key(tokens[i].lower);
    std::uint32_t entry = gazetteer.find(key);
    tokens[i].listed |= types(entry) * kListedAlone;
    if (entry & kListedFirstName) tokens[i].listed |= kListedGiven;
    if (entry & kListedSurname) tokens[i].listed |= kListedFamily;
    if (entry & kListedProperWord) tokens[i].listed |= kListedProper;
    tokens[i].dictionaryClasses = (entry >> kDictionaryShift) & 15u;
    for (std::size_t end = i + 1; (entry & kListedLonger) && end < tokens.size() && end - i < kMaxListedRun;
         ++end) {
      key = Gazetteer::extend(key, tokens[end].lower);
      entry = gazetteer.find(key);
      if (const std::uint32_t found = types(entry); found != 0) {
        tokens[i].listed |= found * kListedBegins;
        for (std::size_t k = i + 1; k <= end; ++k) tokens[k].listed |= found * kListedInside;
      }
    }
  }
}

/// The gazetteer's entry for the run of tokens [begin, end); 0 when it is longer than a listed run.
template <typename Listed>
std::uint32_t listedRun(const Listed& gazetteer, std::span<const TokenInfo> tokens, std::size_t begin,
                        std::size_t end) {
  if (end - begin > kMaxListedRun) return 0;
  std::uint64_t key = Gazetteer::key(tokens[begin].lower);
  for (std::size_t k = begin + 1; k < end; ++k) key = Gazetteer::extend(key, tokens[k].lower);
  return gazetteer.find(key);
}

/// Cuts a place name that the recogniser joined from two places written one after the other
/// ("San Francisco California", "Renton WA"): the annotation marks each apart. A place run is
/// cut at its first point where both sides are listed places and the whole is no listed name
/// of any type, unless the first side is a single compass word.
template <typename Listed>
void splitJoinedPlaces(const Listed& gazetteer, const LabelRules& rules, std::span<const TokenInfo> tokens,
                       std::span<std::uint8_t> labels) {
  const int placeBegin = rules.label("B-LOC"), placeInside = rules.label("I-LOC");
  if (gazetteer.empty() || placeBegin < 0 || placeInside < 0) return;
  const auto begin = static_cast<std::uint8_t>(placeBegin), inside = static_cast<std::uint8_t>(placeInside);
  constexpr std::uint32_t kPlace = kListedPlace | kTrainedPlace;
  for (std::size_t i = 0; i < labels.size();) {
    if (labels[i] != begin) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < labels.size() && labels[end] == inside) ++end;
    if (end - i >= 2 && !(listedRun(gazetteer, tokens, i, end) & kListedNameTypes))
      for (std::size_t k = i + 1; k < end; ++k)
        if ((listedRun(gazetteer, tokens, i, k) & kPlace) &&
            (listedRun(gazetteer, tokens, k, end) & kPlace) && !(k == i + 1 && isCompassWord(tokens[i]))) {
          labels[k] = begin;
          break;
        }
    i = end;
  }
}

/// Names the acronyms that a sentence defines ("the Housing Authority of New Orleans (HANO)")
/// and the words they spell. When the recogniser found those words within one name, the acronym
/// takes its type. When it found a name among them but not all of them as one ("New Orleans"),
/// that name is part of a longer one, which the acronym stands for: the words become one
/// organisation name, and the acronym another. With no name found among them, nothing changes:
/// a defined acronym names things as often as organisations ("Crew Exploration Vehicle (CEV)").
inline void nameDefinedAcronyms(const LabelRules& rules, std::span<const TokenInfo> tokens,
                                std::span<std::uint8_t> labels) {
  const int organizationBegin = rules.label("B-ORG"), organizationInside = rules.label("I-ORG");
  if (organizationBegin < 0 || organizationInside < 0) return;
  std::vector<DefinedAcronym> acronyms;
  findDefinedAcronyms(tokens, acronyms);
  for (const auto& [first, acronym] : acronyms) {
    const std::size_t end = acronym - 1;  // the opening bracket
    // A name running on across the brackets is left be.
    if (rules.isInside(labels[end]) || rules.isInside(labels[acronym]) || rules.isInside(labels[acronym + 1]))
      continue;
    const auto spelt = labels.subspan(first, end - first);
    const bool within = spelt[0] != 0 && std::all_of(spelt.begin() + 1, spelt.end(), [&](std::uint8_t l) {
                          return static_cast<int>(l) == rules.insideOf(spelt[0]);
                        });
    if (within) {
      labels[acronym] = static_cast<std::uint8_t>(rules.beginOf(spelt[0]));
      continue;
    }
    // A name begun before the spelt words and ending among them is not theirs to change.
    if (rules.isInside(spelt[0]) ||
        std::all_of(spelt.begin(), spelt.end(), [](std::uint8_t l) { return l == 0; }))
      continue;
    spelt[0] = static_cast<std::uint8_t>(organizationBegin);
    std::fill(spelt.begin() + 1, spelt.end(), static_cast<std::uint8_t>(organizationInside));
    labels[acronym] = static_cast<std::uint8_t>(organizationBegin);
  }
}

/// Joins a personal name written family name first, in quotes as mail programs show it:
/// "\"Lenhart, Matthew\"" is one name, where the recogniser finds two one-word names.
inline void joinQuotedInvertedNames(const LabelRules& rules, std::span<const TokenInfo> tokens,
                                    std::span<std::uint8_t> labels) {
  const int personBegin = rules.label("B-PER"), personInside = rules.label("I-PER");
  if (personBegin < 0 || personInside < 0) return;
  static const std::uint64_t kQuote = describe("\"").exact, kOpeningQuote = describe("\xe2\x80\x9c").exact,
                             kComma = describe(",").exact;
  const auto oneWordName = [&](std::size_t i) {
    return labels[i] == personBegin && (i + 1 == labels.size() || labels[i + 1] != personInside);
  };
  for (std::size_t i = 1; i + 2 < tokens.size(); ++i)
    if ((tokens[i - 1].exact == kQuote || tokens[i - 1].exact == kOpeningQuote) && oneWordName(i) &&
        tokens[i + 1].exact == kComma && oneWordName(i + 2)) {
      labels[i + 1] = labels[i + 2] = static_cast<std::uint8_t>(personInside);
    }
}

/// Runs the whole model over a token sequence: both class passes, then the names.
/// `tokens` come from describe(); their lexicon classes are filled in here.
inline void annotate(const Model& model, const LabelRules& rules, std::span<TokenInfo> tokens,
                     std::vector<std::uint8_t>& classes, std::vector<std::uint8_t>& labels,
                     std::size_t beam = kNameBeam) {
  std::vector<std::int8_t> fixed(tokens.size());
  std::vector<const unsigned char*> own(tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const LexiconEntry entry = lookUp(model.lexicon, tokens[i]);
    own[i] = model.words.find(entry.slot);
    fixed[i] = static_cast<std::int8_t>(entry.fixed);
  }
  markListed(model.gazetteer, tokens);
  describeSentence(tokens);
  auto dictionary = [&](std::size_t i) { return int{fixed[i]}; };
  std::vector<std::uint8_t> first;
  decodePasses(tokens, model.passes, dictionary, own, first, classes);
  decodeNames<std::int32_t>(tokens, classes, model.names, rules, beam, labels, {}, own,
                            2 * model.classCount());
  splitJoinedPlaces(model.gazetteer, rules, tokens, labels);
  nameDefinedAcronyms(rules, tokens, labels);
  joinQuotedInvertedNames(rules, tokens, labels);
}

}  // namespace corvanel::tagger
