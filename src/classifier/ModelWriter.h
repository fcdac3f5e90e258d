// Writes a trained classifier's counts in the model format.
#pragma once

#include <corvanel/Bayes.h>
#include <corvanel/Model.h>

#include <cstddef>
#include <vector>

#include "classifier/ModelFormat.h"
#include "classifier/StringHash.h"

namespace corvanel {

// The bytes of a model of `trained`'s counts and `metadata`, its token table hashed with `key`.
// Labels and tokens are written in byte order, so the same counts, metadata and key give the
// same bytes whatever order the classifier was trained or merged in. `version` is that of the
// format: the current one, or 1 (whose files this library still reads) for tests and tools.
std::vector<std::byte> writeModel(const Bayes& trained, const Metadata& metadata, const HashKey& key,
                                  std::uint32_t version = format::kVersion);

}  // namespace corvanel
