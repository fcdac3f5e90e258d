// Accuracy of every built-in sentiment classifier of `corvanel serve` on the polarity data, held
// out: the models never saw it. Prints one line a (domain, classifier):
//   movies NaiveBayes 0.7312 10662
//   corvanel-sentiment-accuracy [DATA_DIR/rt-polarity]
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ClassifierSet.h"

namespace {

struct Sentence {
  std::string text;
  bool positive;
};

bool readLines(const std::string& path, bool positive, std::vector<Sentence>& out) {
  std::ifstream in(path);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) out.push_back({line, positive});
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : CORVANEL_DATA_DIR "/rt-polarity";
  std::vector<Sentence> sentences;
  if (!readLines(folder + "/rt-polarity.pos", true, sentences) ||
      !readLines(folder + "/rt-polarity.neg", false, sentences)) {
    std::fprintf(stderr, "corvanel-sentiment-accuracy: cannot read the polarity data in %s\n",
                 folder.c_str());
    return 1;
  }
  const auto classifiers = corvanel::serve::builtInClassifiers();
  for (const auto& domain : classifiers.domains())
    for (const auto& name : classifiers.classifiers(domain)) {
      const auto* classifier = classifiers.find(domain, name);
      std::size_t right = 0;
      for (const auto& sentence : sentences) {
        const auto sentiment = classifier->classify(sentence.text);
        right += (sentiment.positive > sentiment.negative) == sentence.positive;
      }
      std::printf("%s %s %.4f %zu\n", domain.c_str(), name.c_str(),
                  static_cast<double>(right) / sentences.size(), sentences.size());
    }
  return 0;
}
