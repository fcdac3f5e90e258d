#include "CalibrationError.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvanel::tools {
namespace {

std::size_t binOf(float confidence, std::size_t bins) {
  return std::min(bins - 1, static_cast<std::size_t>(std::max(0.0f, confidence) * float(bins)));
}

}  // namespace

double calibrationError(const std::vector<std::pair<float, bool>>& pairs, std::size_t bins) {
  std::vector<double> confidence(bins), right(bins);
  for (const auto& [p, ok] : pairs) {
    confidence[binOf(p, bins)] += p;
    right[binOf(p, bins)] += ok;
  }
  double error = 0;
  for (std::size_t b = 0; b < bins; ++b) error += std::abs(right[b] - confidence[b]);
  return pairs.empty() ? 0 : error / double(pairs.size());
}

double chanceCalibrationError(const std::vector<std::pair<float, bool>>& pairs, std::size_t bins) {
  std::vector<double> variance(bins);
  for (const auto& [p, ok] : pairs) variance[binOf(p, bins)] += double(p) * (1 - double(p));
  double error = 0;
  for (const double v : variance) error += std::sqrt(2 / std::numbers::pi * v);
  return pairs.empty() ? 0 : error / double(pairs.size());
}

}  // namespace corvanel::tools
