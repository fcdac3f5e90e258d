/*
 * Parses lists of feature kinds and turns texts into features or predictions, one at a time or
 * over several threads. The two bulk functions size their result first and then split the index
 * range into chunks, each with its own FeaturesVector. A worker writes only to the slots of its
 * own range, so results keep the input order without a lock. The Progress object, by contrast, is
 * shared by the chunks.
 */
#include "Featurize.h"

#include <corvanel/FeaturesVector.h>

#include <algorithm>

#include "Parallel.h"
#include "Progress.h"

namespace corvanel::cli {

// Takes items off the front until no comma is left. An item must match exactly, without spaces
// around it, and repeats are kept. Both "tokens,,pos" and "tokens," fail on an empty item, and
// kinds already accepted are dropped.
std::vector<std::string> parseFeatureKinds(std::string_view list, std::string& error) {
  std::vector<std::string> kinds;
  while (true) {
    const std::size_t comma = list.find(',');
    // Without a comma the length is npos, which substr clips to the rest of the list.
    const std::string_view kind = list.substr(0, comma);
    if (std::find(std::begin(kKnownFeatureKinds), std::end(kKnownFeatureKinds), kind) ==
        std::end(kKnownFeatureKinds)) {
      error = kind.empty() ? std::string("an empty feature kind")
                           : "unknown feature kind \"" + std::string(kind) + "\"";
      error += " (known: tokens, bigrams, trigrams, pos; e.g. --features tokens,bigrams)";
      return {};
    }
    kinds.emplace_back(kind);
    if (comma == std::string_view::npos) return kinds;
    list.remove_prefix(comma + 1);
  }
}

std::string joinFeatureKinds(const std::vector<std::string>& kinds) {
  std::string list;
  for (const std::string& kind : kinds) list += (list.empty() ? "" : ",") + kind;
  return list;
}

TokenList featurize(std::string_view text, const std::vector<std::string>& kinds) {
  FeaturesVector vector;
  vector.appendFeatures(text, kinds);
  // The local vector is about to be destroyed, so its list is moved out instead of copied.
  return std::move(*vector.features());
}

std::vector<TokenList> featurizeAll(std::span<const std::string_view> texts,
                                    const std::vector<std::string>& kinds, unsigned threads,
                                    Progress& progress) {
  std::vector<TokenList> features(texts.size());
  // Allows one thread per 64 texts or part of them, so small inputs do not pay for idle threads:
  // 63 texts use 1 thread, and 100 use at most 2.
  forEachChunk(texts.size(), std::min<std::size_t>(threads, texts.size() / 64 + 1),
               [&](std::size_t, std::size_t begin, std::size_t end) {
                 FeaturesVector vector;
                 for (std::size_t i = begin; i < end; ++i) {
                   vector.appendFeatures(texts[i], kinds);
                   features[i] = std::move(*vector.features());
                   progress.advance(1);
                 }
               });
  return features;
}

std::vector<std::vector<Prediction>> predictAll(const Model& model, std::span<const std::string_view> texts,
                                                const std::vector<std::string>& kinds, std::size_t k,
                                                Method method, unsigned threads, Progress& progress) {
  std::vector<std::vector<Prediction>> predictions(texts.size());
  forEachChunk(texts.size(), std::min<std::size_t>(threads, texts.size() / 64 + 1),
               [&](std::size_t, std::size_t begin, std::size_t end) {
                 FeaturesVector vector;
                 for (std::size_t i = begin; i < end; ++i) {
                   vector.appendFeatures(texts[i], kinds);
                   // The features are scored in place and not stored, so memory grows with the
                   // predictions rather than with the features of the whole input.
                   predictions[i] = model.predict(*vector.features(), k, method);
                   progress.advance(1);
                 }
               });
  return predictions;
}

}  // namespace corvanel::cli
