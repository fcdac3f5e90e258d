// What Model needs of a Bayes beyond its API: setting the train() calls of a label when it gives
// a trainer back.
#pragma once

#include <corvanel/Bayes.h>

#include <cstdint>
#include <string_view>

namespace corvanel {

struct BayesInternals {
  // Adds `calls` train() calls under `label` to what trainCount tells.
  static void addTrainCalls(Bayes& bayes, std::string_view label, std::int64_t calls);
};

}  // namespace corvanel
