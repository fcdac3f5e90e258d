// A fingerprint of what a trained model depends on, so that a model kept by an earlier run is
// reused only for the same training sentences, word lists and settings.
#pragma once

#include <cstdint>
#include <vector>

#include "../common/Corpus.h"
#include "Gazetteer.h"
#include "TrainOptions.h"

namespace corvanel::tools {

/// The fingerprint of training on `sentences` with the gazetteer `listed` and the settings of
/// `options` that change the trained weights (not the files' names, the calibration's fitting or
/// the figures printed). The trainer's own code is not part of it.
///
///     if (keptKey != trainingKey(kept, listed, options)) retrain();
std::uint64_t trainingKey(const std::vector<GoldSentence>& sentences, const GazetteerEntries& listed,
                          const TrainOptions& options);

}  // namespace corvanel::tools
