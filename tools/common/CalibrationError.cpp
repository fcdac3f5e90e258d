/*
 * Measures how far confidences stray from the share of decisions that are right, and how far they
 * would stray by luck alone. The figures share one binning and divide by the number of pairs, so
 * they compare directly. The chance errors come from a formula over per-bin variances; the last
 * function instead simulates grouped outcomes and counts how often their error exceeds a given
 * one.
 */
#include "CalibrationError.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <random>

namespace corvanel::tools {
namespace {

// With 10 bins, 0.97 falls in bin 9; 1.0 would give 10, so the cap puts it in 9 too. `bins` must
// be at least 1, or `bins - 1` wraps.
std::size_t binOf(float confidence, std::size_t bins) {
  return std::min(bins - 1, static_cast<std::size_t>(std::max(0.0f, confidence) * float(bins)));
}

// The expected distance of each bin's sum of trials from its mean, sqrt(2/pi) times its spread
// (the normal approximation), summed over the bins and divided by the `count` decisions.
double expectedStray(const std::vector<double>& variance, std::size_t count) {
  double error = 0;
  for (const double v : variance) error += std::sqrt(2 / std::numbers::pi * v);
  return count == 0 ? 0 : error / double(count);
}

// The pairs of each group, in each bin.
std::map<std::pair<std::size_t, std::size_t>, std::vector<float>> trialsOf(
    const std::vector<std::pair<float, bool>>& pairs, const std::vector<std::size_t>& groups,
    std::size_t bins) {
  std::map<std::pair<std::size_t, std::size_t>, std::vector<float>> trials;
  // `at` throws when `groups` is shorter than `pairs`. A group whose confidences fall in two bins
  // makes two trials.
  for (std::size_t i = 0; i < pairs.size(); ++i)
    trials[{groups.at(i), binOf(pairs[i].first, bins)}].push_back(pairs[i].first);
  return trials;
}

}  // namespace

double calibrationError(const std::vector<std::pair<float, bool>>& pairs, std::size_t bins) {
  std::vector<double> confidence(bins), right(bins);
  for (const auto& [p, ok] : pairs) {
    confidence[binOf(p, bins)] += p;
    right[binOf(p, bins)] += ok;
  }
  double error = 0;
  // Differences of sums weight each bin by its size: (0.95, right) and (0.65, wrong) give 0.05 +
  // 0.65, over 2 pairs 0.35.
  for (std::size_t b = 0; b < bins; ++b) error += std::abs(right[b] - confidence[b]);
  return pairs.empty() ? 0 : error / double(pairs.size());
}

double chanceCalibrationError(const std::vector<std::pair<float, bool>>& pairs, std::size_t bins) {
  std::vector<double> variance(bins);
  for (const auto& [p, ok] : pairs) variance[binOf(p, bins)] += double(p) * (1 - double(p));
  return expectedStray(variance, pairs.size());
}

double chanceCalibrationError(const std::vector<std::pair<float, bool>>& pairs,
                              const std::vector<std::size_t>& groups, std::size_t bins) {
  std::vector<double> variance(bins);
  for (const auto& [key, confidences] : trialsOf(pairs, groups, bins)) {
    // Decisions that stand or fall together: their spreads add, not their variances.
    double spread = 0;
    // Two decisions at 0.5 give (0.5 + 0.5)² = 1, where independent ones would give 0.5.
    for (const float p : confidences) spread += std::sqrt(double(p) * (1 - double(p)));
    variance[key.second] += spread * spread;
  }
  return expectedStray(variance, pairs.size());
}

double shareOfCalibratedAbove(const std::vector<std::pair<float, bool>>& pairs,
                              const std::vector<std::size_t>& groups, double error, std::size_t draws,
                              std::size_t bins) {
  if (pairs.empty() || draws == 0) return 0;
  const auto trials = trialsOf(pairs, groups, bins);
  std::mt19937_64 random(20261225);
  std::uniform_real_distribution<double> uniform(0, 1);
  std::size_t above = 0;
  std::vector<double> gap(bins);
  for (std::size_t d = 0; d < draws; ++d) {
    std::fill(gap.begin(), gap.end(), 0.0);
    for (const auto& [key, confidences] : trials) {
      const double u = uniform(random);  // one draw for the whole group
      // Sharing `u` ties the outcomes: at u = 0.75, 0.78 is right and 0.72 wrong, so bin 7 gains
      // 0.22 - 0.72 = -0.5.
      for (const float p : confidences) gap[key.second] += (u < p ? 1.0 : 0.0) - p;
    }
    double sum = 0;
    for (const double g : gap) sum += std::abs(g);
    above += sum / double(pairs.size()) > error;
  }
  return double(above) / double(draws);
}

}  // namespace corvanel::tools
