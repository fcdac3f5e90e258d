// The model bytes that the build compiles into the library (models/tagger.bin).
#pragma once

#include <span>

namespace corvanel::tagger {

/// The compiled-in model file, as the trainer wrote it.
std::span<const unsigned char> embeddedModel() noexcept;

}  // namespace corvanel::tagger
