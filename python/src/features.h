// The feature lists of many texts at once, for the calls that train on or score raw texts.
#pragma once

#include <corvanel/Types.h>

#include <string>
#include <vector>

namespace corvanel::python {

/// FeaturesVector's list of each text for `kinds`, in the texts' order, made on `threads`
/// threads (0: one a core). Runs no Python code: call it with the GIL released.
std::vector<TokenList> featuresOf(const std::vector<std::string>& texts,
                                  const std::vector<std::string>& kinds, unsigned threads);

}  // namespace corvanel::python
