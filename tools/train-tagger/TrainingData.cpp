#include "TrainingData.h"

#include <algorithm>
#include <string_view>

namespace corvanel::tools {
namespace {

// The fold of a sentence's document. The lexicon's name labels of a training word come from the
// documents of other folds: a name recurs through its document, and one seen in a neighbouring
// sentence would teach the recogniser to trust the lexicon far more than it can on new text.
std::size_t documentFold(std::string_view sentenceId, int folds) {
  return tagger::hashBytes(documentOf(sentenceId)) % static_cast<std::uint64_t>(folds);
}

std::uint8_t indexOf(const std::vector<std::string>& names, std::string_view name, std::uint8_t fallback) {
  const auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? fallback : static_cast<std::uint8_t>(it - names.begin());
}

Prepared prepare(const GoldSentence& s) {
  Prepared p;
  for (std::size_t i = 0; i < s.words.size(); ++i) {
    p.tokens.push_back(tagger::describe(s.words[i]));
    p.classes.push_back(indexOf(kUpos, s.upos[i], indexOf(kUpos, "X", 0)));
  }
  p.named = !s.names.empty();
  p.labels.assign(s.words.size(), 0);
  for (std::size_t i = 0; p.named && i < s.names.size(); ++i) p.labels[i] = indexOf(kLabels, s.names[i], 0);
  p.fixed.assign(s.words.size(), -1);
  return p;
}

}  // namespace

std::vector<std::string> bothPassClasses() {
  std::vector<std::string> names = kUpos;
  names.insert(names.end(), kUpos.begin(), kUpos.end());
  return names;
}

std::vector<Prepared> prepareSentences(const std::vector<GoldSentence>& sentences, int folds) {
  std::vector<Prepared> data;
  data.reserve(sentences.size());
  for (const auto& s : sentences) {
    data.push_back(prepare(s));
    data.back().document = documentFold(s.id, folds);
  }
  return data;
}

}  // namespace corvanel::tools
