// Model files: the bytes of corvanel::Model, read whole and checked, written whole or not at all.
#pragma once

#include <corvanel/Model.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::cli {

/// The metadata key under which a model records the feature kinds it was trained on.
inline constexpr std::string_view kFeaturesKey = "features";

/// Reads and checks the model in `path`. Throws Failure "PATH: cannot read: why" or
/// "PATH: not a model file: " and the ModelError's text.
Model readModel(const std::string& path);

/// Writes `model`'s bytes to `path` through a temporary file renamed when complete, or to
/// standard output for "-" (unless it is a terminal).
void writeModel(const std::string& path, const Model& model);

/// A hash seed drawn from the system's random source, for a model whose bytes need not repeat.
std::uint64_t randomHashSeed();

/// The feature kinds recorded in `model`, or the default kinds for a model that records none
/// (one a host built without metadata). Throws Failure naming `path` for kinds this tool does
/// not know, as a model from a newer version might record.
std::vector<std::string> featureKindsOf(const Model& model, const std::string& path);

}  // namespace corvanel::cli
