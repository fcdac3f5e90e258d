// A binary logistic regression over string features, and its bytes (docs/logistic-model-format.md).
#pragma once

#include <corvanel/Model.h>
#include <corvanel/Types.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvanel::serve {

/// P(positive | features) = 1 / (1 + exp(-(bias + Σ weight(feature) × occurrences))), features
/// without a weight counting 0:
///
///     LogisticModel model = LogisticModel::fromBytes(bytes);   // throws ModelError
///     float p = model.positiveProbability({"great", "fun"});
///
/// Immutable once built; const members may run on any number of threads.
class LogisticModel {
 public:
  LogisticModel(std::string negativeLabel, std::string positiveLabel, float bias,
                std::vector<std::pair<std::string, float>> weights, Metadata metadata = {});

  /// Reads the bytes toBytes wrote, after checking their magic, version, bounds and checksum.
  /// Throws ModelError naming what is wrong.
  static LogisticModel fromBytes(std::span<const std::byte> bytes);
  std::vector<std::byte> toBytes() const;

  float positiveProbability(const TokenList& features) const;

  const std::string& negativeLabel() const { return negativeLabel_; }
  const std::string& positiveLabel() const { return positiveLabel_; }
  const Metadata& metadata() const { return metadata_; }
  float bias() const { return bias_; }
  std::size_t featureCount() const { return weights_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::string negativeLabel_;
  std::string positiveLabel_;
  float bias_;
  std::unordered_map<std::string, float, Hash, std::equal_to<>> weights_;
  Metadata metadata_;
};

}  // namespace corvanel::serve
