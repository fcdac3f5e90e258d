// Writes the seeds of the model fuzz target: small models as toBytes writes them, one a file, and
// each again in format version 1 (NAME.v1.model), whose files the reader still takes.
//
//     build/tools/write-model-seeds fuzz/model-seeds
#include <corvanel/Model.h>

#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "classifier/ModelInternals.h"

namespace {

using corvanel::Bayes;
using corvanel::Model;

void writeFile(const std::string& path, const Model& model) {
  const std::vector<std::byte> bytes = model.toBytes();
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write(const std::string& folder, const std::string& name, const Bayes& bayes,
           const corvanel::Metadata& metadata, std::uint64_t seed) {
  writeFile(folder + "/" + name + ".model", Model(bayes, metadata, seed));
  writeFile(folder + "/" + name + ".v1.model",
            corvanel::ModelInternals::withVersion(bayes, metadata, seed, 1));
}

std::string numbered(const char* prefix, unsigned number) {
  std::string name = prefix;
  name += std::to_string(number);  // not prefix + to_string: GCC 12 warns falsely on that at -O3
  return name;
}

// `labels` labels trained on random lists over the words w0 ... w11, the empty string among them.
Bayes randomBayes(unsigned labels, unsigned calls, unsigned seed) {
  std::mt19937 random(seed);
  Bayes bayes;
  for (unsigned c = 0; c < calls; ++c) {
    corvanel::TokenList tokens(random() % 8);
    for (std::string& token : tokens) token = random() % 10 == 0 ? "" : numbered("w", random() % 12);
    bayes.train(tokens, numbered("label", random() % labels));
  }
  return bayes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write-model-seeds FOLDER\n";
    return 2;
  }
  const std::string folder = argv[1];
  Bayes posNeg;
  posNeg.train({"good", "good", "fun"}, "pos");
  posNeg.train({"bad", "fun"}, "neg");
  write(folder, "pos-neg", posNeg, {{"features", "tokens"}}, 1);
  write(folder, "empty", Bayes(), {}, 2);
  Bayes odd;
  odd.train({}, "");
  odd.train({"", "", "x"}, "only empty strings");
  write(folder, "empty-strings", odd, {{"", ""}}, 3);
  write(folder, "three-labels", randomBayes(3, 12, 4), {{"features", "tokens,bigrams"}}, 4);
  write(folder, "six-labels", randomBayes(6, 30, 5), {}, 5);
  // Most words held by most of forty labels: runs of postings long enough to be read sixteen at a
  // time, and counts of two bytes among them.
  Bayes forty = randomBayes(40, 400, 6);
  for (unsigned l = 0; l < 40; l += 7) forty.trainFrequencies()->at(numbered("label", l)).add("w3", 200 + l);
  write(folder, "forty-labels", forty, {}, 6);
  return 0;
}
