// The power step of Robinson's combination, 1 - x^e narrowed to a float, bit for bit as the
// library's std::pow gives it, in a few nanoseconds instead of a few tens: a model of many labels
// takes two a label and a document.
#pragma once

#include <cstddef>

namespace corvanel::scoring {

// static_cast<float>(1.0 - std::pow(static_cast<double>(x), e)). An approximation of x^e, with a
// bound on its error far wider than the error of the library's pow (under one unit in the last
// place), decides the float whenever both ends of the bound narrow to the same one; otherwise,
// about once in 30,000 calls for random inputs, std::pow decides it.
float complementPower(float x, double e);

// out[i] = complementPower(x[i], e) for n floats, the approximations in vector registers where
// the processor has AVX2.
void complementPowers(const float* x, float* out, std::size_t n, double e);

}  // namespace corvanel::scoring
