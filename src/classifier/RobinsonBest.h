// The best labels of Robinson's score without every label's power step: an estimate of each
// label's score with a bound on its error rules out the labels that cannot be among the best,
// and only the others take the exact step.
#pragma once

#include <cstddef>

namespace corvanel::scoring {

// Robinson's score, bit for bit as robinsonFromPowers(complementPower(G, e), complementPower(F,
// e)) gives it, for every label that can be among the `k` best (ties included), from each
// label's product F (`product`) and complement product G (`complementProduct`); -infinity for the
// labels that cannot. Returns false, having written nothing, when the estimate does not apply
// (fewer than 32 labels, an exponent outside [2^-10, 1]) or would leave more than a small share of
// the labels to the exact step.
bool bestRobinsonScores(const float* product, const float* complementProduct, std::size_t labels, double e,
                        std::size_t k, float* scores);

// The estimate alone: Robinson's score for products F and G and exponent e, within
// (1 - S^2) 2^-18 + 2^-21 of the exact step's float S when both products lie in [0, 1) and
// 2^-10 <= e <= 1; NaN for products outside that range. For the tests.
float estimatedRobinson(float product, float complementProduct, float e);

}  // namespace corvanel::scoring
