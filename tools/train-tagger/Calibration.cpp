/*
 * Turns the margins of the tagger's decisions into confidences. The collecting functions tag gold
 * sentences and pair each margin, scaled from the model's integer units by a weight step, with
 * whether the decision was right. The fitting functions reduce such pairs to knots, a short
 * ascending list of margin and confidence, either by pooling runs of samples or by sampling a
 * logistic curve. A knot list is read back by linear interpolation, or converted to integer units
 * again. Collecting names over whole documents takes knots as an input, because each name is
 * remembered with a confidence for the sentences after it.
 */
#include "Calibration.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <string_view>

#include "text/tagger/Annotate.h"
#include "text/tagger/Decode.h"
#include "text/tagger/LabelRules.h"
#include "text/tagger/LexicalClasses.h"

namespace corvanel::tools {
namespace {

// Position c holds the name of label c, so the label numbers that annotate returns can index the
// result directly. The elements are views and own no text.
std::vector<std::string_view> labelNames(const tagger::Model& model) {
  std::vector<std::string_view> names;
  for (std::size_t c = 0; c < model.names.classCount(); ++c) names.push_back(model.names.className(c));
  return names;
}

// Compares lexical classes and not the tags themselves, so a different tag of the same class still
// counts as right. Words whose gold tag has no lexical class are skipped, and so are words inside
// a predicted name.
void addClasses(const tagger::Model& model, double step, const GoldSentence& s,
                const std::vector<std::uint8_t>& classes, const tagger::Margins& margins,
                const std::vector<bool>& inName, CalibrationSamples& out) {
  for (std::size_t i = 0; i < s.words.size(); ++i) {
    const auto gold = tagger::lexicalClassOf(s.upos[i]);
    if (gold.empty() || inName[i]) continue;
    const bool right = tagger::lexicalClassOf(model.className(classes[i])) == gold;
    // This value marks a decision without a measured margin, so it is tallied apart and never
    // reaches the samples that knots are fitted to.
    if (margins.classes[i] == tagger::kFixedMargin) {
      ++out.fixed;
      out.fixedRight += right;
    } else {
      out.classes.emplace_back(margins.classes[i] * step, right);
    }
  }
}

// Tags one document's sentences as one text and adds its names to `samples`.
void addTextNames(const tagger::Model& model, const tagger::LabelRules& rules,
                  const std::vector<std::string_view>& names, WeightSteps steps,
                  std::span<const GoldSentence> document,
                  const std::vector<std::pair<double, float>>& foundKnots, TextNameSamples& samples) {
  // Lives for one document: names remembered in a sentence can help the later ones, and nothing
  // passes to the next document.
  tagger::TextNames known(rules);
  std::vector<std::uint8_t> classes, labels;
  tagger::Margins margins;
  std::vector<tagger::Mention> mentions;
  for (const auto& s : document) {
    std::vector<tagger::TokenInfo> tokens;
    for (const auto& w : s.words) tokens.push_back(tagger::describe(w));
    tagger::annotate(model, rules, tokens, {}, classes, labels, tagger::kNameBeam, &margins);
    // Resets every mention, so none is left over from the sentence before.
    mentions.assign(tokens.size(), tagger::Mention{});
    // Has to run before the names are read off, because the mentions used below are the ones it
    // leaves.
    known.carry(tokens, labels, mentions);
    std::vector<std::string> predicted;
    for (const auto l : labels) predicted.emplace_back(names[l]);
    // A sentence without gold names yields no samples, yet its predicted names are still
    // remembered below, as later sentences may depend on them.
    const auto gold = s.names.empty() ? std::vector<NameSpan>{} : namesOf(s.names);
    for (const auto& n : namesOf(predicted)) {
      const tagger::Mention& mention = mentions[n.first];
      // A name is only as sure as its weakest token: margins of 900, 300 and 700 give 300.
      std::int32_t margin = margins.labels[n.first];
      for (std::size_t k = n.first; k <= n.last; ++k) margin = std::min(margin, margins.labels[k]);
      // A name that did not come from this sentence's own decoding takes the margin stored in its
      // mention instead of the token margins.
      if (mention.source != tagger::NameSource::kFound) margin = mention.margin;
      // Samples are kept apart by the source of the name. A name is right only if it equals a gold
      // name as a whole span.
      if (!s.names.empty())
        samples[static_cast<std::size_t>(mention.source)].emplace_back(
            margin * steps.names, std::find(gold.begin(), gold.end(), n) != gold.end());
      // Done after the sentence was tagged, so a name influences only what follows it. The
      // confidence comes from the given knots, in the same scaled units they were fitted in.
      known.remember(tokens, n.first, n.last, labels[n.first], confidenceAt(foundKnots, margin * steps.names),
                     margin, mention.source);
    }
  }
}

}  // namespace

// Groups neighbouring sentences by the document part of their ids, so the sentences of a document
// must stand together; a document split in two would be handled as two.
void collectTextSamples(const tagger::Model& model, WeightSteps steps,
                        const std::vector<GoldSentence>& sentences,
                        const std::vector<std::pair<double, float>>& foundKnots, TextNameSamples& samples) {
  const auto names = labelNames(model);
  const tagger::LabelRules rules(names);
  for (std::size_t first = 0, end; first < sentences.size(); first = end) {
    // With documents A, A, B the first group is sentences 0 and 1, the second is sentence 2.
    // Starting one past `first` ensures that the loop moves on.
    end = first + 1;
    while (end < sentences.size() && documentOf(sentences[end].id) == documentOf(sentences[first].id)) ++end;
    addTextNames(model, rules, names, steps, std::span(sentences).subspan(first, end - first), foundKnots,
                 samples);
  }
}

// Interpolates between the two knots around the margin and stays flat beyond the ends; without
// knots it answers 0.5. The knots must ascend strictly by margin, for the search and for the
// division below. With knots (1, 0.6) and (3, 0.9), a margin of 2 gives t = 0.5 and so 0.75, while
// 5 gives 0.9.
float confidenceAt(const std::vector<std::pair<double, float>>& knots, double margin) {
  if (knots.empty()) return 0.5f;
  const auto above = std::lower_bound(knots.begin(), knots.end(), margin,
                                      [](const auto& knot, double m) { return knot.first < m; });
  if (above == knots.begin()) return knots.front().second;
  if (above == knots.end()) return knots.back().second;
  const auto below = above - 1;
  const double t = (margin - below->first) / (above->first - below->first);
  return static_cast<float>(below->second + t * (above->second - below->second));
}

// Tags each sentence on its own, with no names carried over from earlier ones, unlike
// collectTextSamples.
void collectSamples(const tagger::Model& model, WeightSteps steps, const std::vector<GoldSentence>& sentences,
                    CalibrationSamples& samples) {
  const auto names = labelNames(model);
  std::vector<std::string_view> types;  // in the order of the "B-" labels
  for (const auto name : names)
    if (name.starts_with("B-")) types.push_back(name.substr(2));
  // A type's position among the "B-" labels is its index here. Samples already present are kept,
  // so repeated calls with one model add up.
  samples.names.resize(types.size());
  const tagger::LabelRules rules(names);
  std::vector<std::uint8_t> classes, labels;
  tagger::Margins margins;
  for (const auto& s : sentences) {
    std::vector<tagger::TokenInfo> tokens;
    for (const auto& w : s.words) tokens.push_back(tagger::describe(w));
    tagger::annotate(model, rules, tokens, {}, classes, labels, tagger::kNameBeam, &margins);
    std::vector<std::string> predicted;
    for (const auto l : labels) predicted.emplace_back(names[l]);
    // Marks words of predicted names, not of gold ones; addClasses leaves these words out.
    std::vector<bool> inName(s.words.size(), false);
    const auto found = namesOf(predicted);
    const auto gold = s.names.empty() ? std::vector<NameSpan>{} : namesOf(s.names);
    // Counts every gold name, whether or not the tagger found it.
    samples.goldNames += gold.size();
    for (const auto& n : found) {
      std::int32_t least = margins.labels[n.first];
      for (std::size_t k = n.first; k <= n.last; ++k) {
        inName[k] = true;
        least = std::min(least, margins.labels[k]);
      }
      // A type without a "B-" label gives types.size(), which the test below keeps from being used
      // as an index.
      const auto type =
          static_cast<std::size_t>(std::find(types.begin(), types.end(), n.type) - types.begin());
      if (!s.names.empty() && type < types.size())
        samples.names[type].emplace_back(least * steps.names,
                                         std::find(gold.begin(), gold.end(), n) != gold.end());
    }
    // Must follow the loop over the names, which fills inName.
    addClasses(model, steps.classes, s, classes, margins, inName, samples);
  }
}

// Cuts the sorted samples into runs of about perKnot and merges neighbours until the share of
// right decisions rises strictly. With perKnot 2 and margins 1 to 6 judged wrong, right, wrong,
// wrong, right, right, the shares 0.5 and 0 merge into 0.25 and the last run has 1, so the knots
// are (3, 0.25) and (6, 1).
std::vector<std::pair<double, float>> fitKnots(std::vector<std::pair<double, bool>> samples,
                                               std::size_t perKnot) {
  std::sort(samples.begin(), samples.end());
  struct Run {
    std::size_t first, count, right;
  };
  std::vector<Run> runs;  // pooled so far; shares ascend
  const auto share = [](const Run& r) { return double(r.right) / double(r.count); };
  for (std::size_t at = 0; at < samples.size();) {
    // At least one sample is taken even when perKnot is 0, or the loop would never advance. The
    // next line keeps equal margins in one run, since one margin cannot have two confidences.
    std::size_t end = std::min(at + std::max<std::size_t>(perKnot, 1), samples.size());
    while (end < samples.size() && samples[end].first == samples[end - 1].first) ++end;
    // With 25 samples and perKnot 10, the second run would end at 20 and leave 5, so it takes all
    // 15.
    if (samples.size() - end < perKnot) end = samples.size();  // no short run at the top
    Run run{at, end - at, 0};
    for (std::size_t k = at; k < end; ++k) run.right += samples[k].second;
    // Pool with the runs below while they are not lower: the share of right decisions never
    // falls as the margin grows.
    while (!runs.empty() && share(runs.back()) >= share(run)) {
      // The merged share can again be no higher than that of the run below, so the loop tests once
      // more. The last run has to be read before it is popped.
      run = {runs.back().first, runs.back().count + run.count, runs.back().right + run.right};
      runs.pop_back();
    }
    runs.push_back(run);
    at = end;
  }
  std::vector<std::pair<double, float>> knots;
  for (const Run& r : runs) {
    // Represents the run by its middle sample, the upper one when the count is even.
    const double median = samples[r.first + r.count / 2].first;
    const auto confidence = static_cast<float>(share(r));
    if (!knots.empty() && median <= knots.back().first) continue;  // a run within one margin
    knots.emplace_back(median, confidence);
  }
  return knots;
}

// Fits a smooth curve to the samples and returns points on it. Fewer than two knots give an empty
// result, which also protects the division by knots - 1 below.
std::vector<std::pair<double, float>> fitLogisticKnots(const std::vector<std::pair<double, bool>>& samples,
                                                       std::size_t knots) {
  if (samples.empty() || knots < 2) return {};
  // Margins scaled to about one, then Newton's method on the log-likelihood of p = 1/(1+e^-(a m + b)).
  double scale = 0;
  for (const auto& s : samples) scale = std::max(scale, std::abs(s.first));
  // If every margin is 0 there is nothing to scale by, and 1 avoids dividing by zero.
  scale = scale > 0 ? scale : 1;
  double a = 0, b = 0;
  for (int iteration = 0; iteration < 50; ++iteration) {
    double ga = 0, gb = 0, haa = 0, hab = 0, hbb = 0;
    for (const auto& [margin, right] : samples) {
      const double m = margin / scale;
      const double p = 1 / (1 + std::exp(-(a * m + b)));
      // The small addition keeps the sums above zero when the probabilities reach 0 or 1. The
      // residuals are taken as outcome minus p, so the step is added below, not subtracted.
      const double w = p * (1 - p) + 1e-9;
      ga += (double(right) - p) * m;
      gb += double(right) - p;
      haa += w * m * m;
      hab += w * m;
      hbb += w;
    }
    const double det = haa * hbb - hab * hab;
    // When all margins are equal, a and b cannot be told apart and the determinant vanishes; the
    // fit then stops with the values it has.
    if (det <= 0) break;
    const double da = (hbb * ga - hab * gb) / det, db = (haa * gb - hab * ga) / det;
    a += da;
    b += db;
    if (std::abs(da) + std::abs(db) < 1e-10) break;
  }
  std::vector<double> margins;
  for (const auto& s : samples) margins.push_back(s.first);
  std::sort(margins.begin(), margins.end());
  std::vector<std::pair<double, float>> out;
  for (std::size_t k = 0; k < knots; ++k) {
    // Picks evenly spaced ranks, so knots lie densest where the samples do: 101 samples and 5
    // knots take ranks 0, 25, 50, 75 and 100. Multiplying before dividing keeps the integer
    // division from losing the position.
    const double m = margins[k * (margins.size() - 1) / (knots - 1)];
    // The curve was fitted on scaled margins, so m is divided by the same scale, while the knot
    // itself keeps the unscaled margin.
    const auto p = static_cast<float>(1 / (1 + std::exp(-(a * m / scale + b))));
    // Skips repeated margins and any point where the confidence would fall, so both columns ascend
    // as confidenceAt and the callers of fitKnots' format expect.
    if (out.empty() || (m > out.back().first && p >= out.back().second)) out.emplace_back(m, p);
  }
  return out;
}

// Undoes the scaling of the collecting functions, so knots can be compared with the model's
// integer margins. With a step of 0.25, a margin of 1.3 is 5.2 steps and becomes 5.
std::vector<std::pair<std::int32_t, float>> inSteps(const std::vector<std::pair<double, float>>& knots,
                                                    double step) {
  std::vector<std::pair<std::int32_t, float>> out;
  for (const auto& [margin, confidence] : knots) {
    // The clamp comes before the cast because converting a double outside the range of int32 is
    // undefined; 2e9 still fits.
    const double steps = std::clamp(std::round(margin / step), -2e9, 2e9);
    const auto at = static_cast<std::int32_t>(steps);
    // Margins that round to the same integer keep only the first knot, so the result still ascends
    // strictly.
    if (out.empty() || at > out.back().first) out.emplace_back(at, confidence);
  }
  return out;
}

}  // namespace corvanel::tools
