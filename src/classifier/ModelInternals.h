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
  // A model of `trained` in format version `version` (1 or 2), its key from `seed`: files of
  // version 1 exist, and must keep reading as they did.
  static Model withVersion(const Bayes& trained, const Metadata& metadata, std::uint64_t seed,
                           std::uint32_t version);
  // The number of slots (version 1) or groups of slots (version 2) a look-up of `token` reads in
  // the model's token table.
  static std::size_t probeLength(const Model& model, std::string_view token);
  // The most slots or groups that a look-up of a token the model holds reads; no look-up reads more.
  static std::uint32_t longestProbe(const Model& model);
  // The key the model's token table hashes with, and the hash of `token` under it that the
  // model's format version takes.
  static HashKey hashKey(const Model& model);
  static std::uint64_t tableHash(const Model& model, std::string_view token);
  // The key a hash seed gives.
  static HashKey keyFromSeed(std::uint64_t seed);
};

}  // namespace corvanel
