// The model files that the build compiles into the program (models/sentiment/).
#pragma once

#include <cstddef>
#include <span>

namespace corvanel::serve::builtin {

std::span<const std::byte> moviesNaiveBayes() noexcept;
std::span<const std::byte> moviesMaxent() noexcept;
std::span<const std::byte> tweetsNaiveBayes() noexcept;
std::span<const std::byte> tweetsMaxent() noexcept;

}  // namespace corvanel::serve::builtin
