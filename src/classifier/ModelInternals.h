// What the tests read of a model beyond its API: the hash key of its token table and what a
// look-up costs in it.
#pragma once

#include <corvanel/Model.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "classifier/StringHash.h"

namespace corvanel {

struct ModelInternals {
  // The number of slots a look-up of `token` reads in the model's token table.
  static std::size_t probeLength(const Model& model, std::string_view token);
  // The most slots that a look-up of a token the model holds reads; no look-up reads more.
  static std::uint32_t longestProbe(const Model& model);
  // The key the model's token table hashes with.
  static HashKey hashKey(const Model& model);
  // The key a hash seed gives.
  static HashKey keyFromSeed(std::uint64_t seed);
};

}  // namespace corvanel
