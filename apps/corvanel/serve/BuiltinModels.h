// The model files that the build compiles into the program (models/sentiment/).
#pragma once

#include <cstddef>
#include <span>

namespace corvanel::serve::builtin {

std::span<const std::byte> moviesNaiveBayes() noexcept;
std::span<const std::byte> moviesMaxent() noexcept;
std::span<const std::byte> tweetsNaiveBayes() noexcept;
std::span<const std::byte> tweetsMaxent() noexcept;
/// The sense lexicon (text; tools/train-sentiment/build-lexicon.py describes it).
std::span<const std::byte> senseLexicon() noexcept;
/// The lexicon's calibration for each domain (text: a comment line, then "scale offset").
std::span<const std::byte> moviesLexiconCalibration() noexcept;
std::span<const std::byte> tweetsLexiconCalibration() noexcept;

}  // namespace corvanel::serve::builtin
