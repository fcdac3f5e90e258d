// Accuracy of every built-in sentiment classifier of `corvanel serve` on the polarity data, held
// out: the models never saw it. Prints one line a (domain, classifier):
//   movies NaiveBayes 0.7312 10662
//   corvanel-sentiment-accuracy [DATA_DIR/rt-polarity]
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BuiltinModels.h"
#include "ClassifierSet.h"
#include "LexiconClassifier.h"

namespace {

struct Sentence {
  std::string text;
  bool positive;
};

double accuracyOf(const corvanel::serve::SentimentClassifier& classifier,
                  const std::vector<Sentence>& sentences) {
  std::size_t right = 0;
  for (const auto& sentence : sentences) {
    const auto sentiment = classifier.classify(sentence.text);
    right += (sentiment.positive > sentiment.negative) == sentence.positive;
  }
  return static_cast<double>(right) / static_cast<double>(sentences.size());
}

// The built-in sense lexicon without its signatures, so that every word takes its most frequent
// sense: what the choice of sense in context adds.
std::string withoutSignatures(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.starts_with("S\t")) {
      out.append(line).append("\n");
      continue;
    }
    std::size_t field = 0;
    bool skipping = false;
    for (const char c : line) {
      if (c == '\t')
        ++field, skipping = false;
      else if (c == ' ' && field >= 3)
        skipping = true;
      if (!skipping) out += c;
    }
    out += '\n';
  }
  return out;
}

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
    for (const auto& name : classifiers.classifiers(domain))
      std::printf("%s %s %.4f %zu\n", domain.c_str(), name.c_str(),
                  accuracyOf(*classifiers.find(domain, name), sentences), sentences.size());
  // The movies calibration, with every word on its most frequent sense.
  const auto lexicon = corvanel::serve::builtin::senseLexicon();
  const auto mostFrequent =
      std::make_shared<const corvanel::serve::SenseLexicon>(corvanel::serve::SenseLexicon::parse(
          withoutSignatures({reinterpret_cast<const char*>(lexicon.data()), lexicon.size()})));
  const auto calibration = corvanel::serve::builtin::moviesLexiconCalibration();
  const std::string calibrationText(reinterpret_cast<const char*>(calibration.data()), calibration.size());
  float scale = 1, offset = 0;
  std::sscanf(calibrationText.c_str() + calibrationText.find('\n') + 1, "%f %f", &scale, &offset);
  const auto classifier = corvanel::serve::lexiconClassifier(mostFrequent, {scale, offset});
  std::printf("movies WSD-SentiWordNet(most-frequent-sense) %.4f %zu\n", accuracyOf(*classifier, sentences),
              sentences.size());
  return 0;
}
