/*
 * Moves models between files and memory, turning a ModelError from parsing into a Failure that
 * names the path. Models are read whole before they are parsed and turned into bytes whole before
 * anything is written.
 */
#include "ModelFile.h"

#include <unistd.h>

#include <cstring>
#include <random>

#include "Failure.h"
#include "Featurize.h"
#include "Input.h"
#include "Output.h"

namespace corvanel::cli {

Model readModel(const std::string& path) {
  if (isStandardInput(path)) throw Failure("a model is read from a file, not from standard input");
  const InputText input = readInput(path);
  try {
    return Model::fromBytes(std::as_bytes(std::span(input.bytes)));
  } catch (const ModelError& error) {
    throw Failure(path + ": not a model file: " + error.what());
  }
}

void writeModel(const std::string& path, const Model& model) {
  const std::vector<std::byte> bytes = model.toBytes();
  if (path != "-") {
    writeFileAtomically(path, bytes);
    return;
  }
  // Checked before any byte goes out, so a terminal is never sent binary data.
  if (::isatty(STDOUT_FILENO) == 1) throw Failure("a model is bytes, not text: write it to a file or a pipe");
  Output output(path);
  output.write({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  output.commit();
}

std::uint64_t randomHashSeed() {
  std::random_device device;
  // Each draw gives 32 bits, one for each half; the cast must come before the shift, which would
  // overflow a 32-bit value.
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

std::vector<std::string> featureKindsOf(const Model& model, const std::string& path) {
  const auto found = model.metadata().find(kFeaturesKey);
  const std::string_view list = found == model.metadata().end() ? kDefaultFeatureKinds : found->second;
  std::string error;
  std::vector<std::string> kinds = parseFeatureKinds(list, error);
  // An empty list is the sign of failure here, and `error` then says why.
  if (kinds.empty()) throw Failure(path + ": the model's features: " + error);
  return kinds;
}

}  // namespace corvanel::cli
