// Feeds arbitrary bytes to Model::fromBytes and Model::view, and scores a few tokens on what they
// accept; then the same bytes with both checksums made right, so that mutations reach the checks
// behind them. Beyond the sanitizers' own checks: bad bytes may only ever throw ModelError; a
// model that fromBytes accepts writes back the same bytes, views the same, and scores without
// error.
#include <corvanel/Model.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "classifier/Crc32c.h"
#include "classifier/ModelFormat.h"

namespace {

using corvanel::Method;
using corvanel::Model;
using corvanel::ModelError;
using corvanel::TokenList;

// Words of the seeds' models, an unknown one, the empty string, and a piece of the input.
TokenList tokensFor(std::span<const std::byte> bytes) {
  TokenList tokens = {"good", "fun", "bad", "w1", "w3", "w7", "zzz", "", "good"};
  if (bytes.size() > 300) tokens.emplace_back(reinterpret_cast<const char*>(bytes.data()) + 280, 4);
  return tokens;
}

// Every score of the model, as bits.
std::vector<std::uint32_t> scoresOf(const Model& model, const TokenList& tokens) {
  std::vector<std::uint32_t> bits;
  for (const Method method : {Method::NaiveBayes, Method::Robinson, Method::Multinomial}) {
    for (const auto& [label, score] : model.score(tokens, method))
      bits.push_back(std::bit_cast<std::uint32_t>(score));
    model.predict(tokens, 2, method);
    if (!model.labels().empty()) model.explain(tokens, model.labels().back(), method);
  }
  return bits;
}

void checkAccepted(std::span<const std::byte> bytes) {
  const Model copy = Model::fromBytes(bytes);
  const TokenList tokens = tokensFor(bytes);
  const Model viewed = Model::view(bytes);  // fromBytes accepted them: so must view
  if (copy.toBytes() != std::vector<std::byte>(bytes.begin(), bytes.end())) std::abort();
  if (scoresOf(copy, tokens) != scoresOf(viewed, tokens)) std::abort();
  const corvanel::Bayes bayes = copy.toBayes();
  if (Model(bayes, copy.metadata(), 1).vocabularySize() != copy.vocabularySize()) std::abort();
}

void read(std::span<const std::byte> bytes) {
  bool accepted = true;
  try {
    Model::verify(bytes);
  } catch (const ModelError&) {
    accepted = false;
  }
  if (accepted) {
    try {
      checkAccepted(bytes);
    } catch (const ModelError&) {
      std::abort();  // verified bytes must read and score without error
    }
    return;
  }
  // What view accepts may still hold corrupt records: reading them throws ModelError, nothing worse.
  try {
    const Model viewed = Model::view(bytes);
    scoresOf(viewed, tokensFor(bytes));
    viewed.toBayes();
  } catch (const ModelError&) {
  }
}

std::vector<std::byte> withChecksums(std::span<const std::byte> bytes) {
  namespace format = corvanel::format;
  std::vector<std::byte> fixed(bytes.begin(), bytes.end());
  if (fixed.size() < format::kHeaderSize) return fixed;
  const std::span<const std::byte> all(fixed);
  format::store32(fixed.data() + format::kContentCrcAt, corvanel::crc32c(all.subspan(format::kHeaderSize)));
  format::store32(fixed.data() + format::kHeaderCrcAt, 0);
  format::store32(fixed.data() + format::kHeaderCrcAt, corvanel::crc32c(all.first(format::kHeaderSize)));
  return fixed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  read(bytes);
  read(withChecksums(bytes));
  return 0;
}
