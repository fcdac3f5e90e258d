/*
 * Cuts the texts into contiguous shares and makes each share's lists on its own thread, the
 * caller's among them. A thread writes only its own slots of the result, so the order holds
 * without a lock.
 */
#include "features.h"

#include <corvanel/FeaturesVector.h>

#include <algorithm>
#include <thread>

namespace corvanel::python {

std::vector<TokenList> featuresOf(const std::vector<std::string>& texts,
                                  const std::vector<std::string>& kinds, unsigned threads) {
  std::vector<TokenList> documents(texts.size());
  auto range = [&](std::size_t first, std::size_t last) {
    FeaturesVector vector;
    for (std::size_t i = first; i < last; ++i) {
      vector.appendFeatures(texts[i], kinds);
      documents[i] = std::move(*vector.features());
    }
  };
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  // Below some hundreds of texts a thread costs more than it saves.
  threads = static_cast<unsigned>(std::clamp<std::size_t>(texts.size() / 256, 1, threads));
  if (threads == 1) {
    range(0, texts.size());
    return documents;
  }
  std::vector<std::jthread> pool;
  // Rounded up so that no text is left over: 1000 texts on 3 threads give shares of 334, 334 and
  // 332.
  const std::size_t share = (texts.size() + threads - 1) / threads;
  for (std::size_t first = share; first < texts.size(); first += share)
    pool.emplace_back(range, first, std::min(first + share, texts.size()));
  range(0, std::min(share, texts.size()));
  return documents;
}

}  // namespace corvanel::python
