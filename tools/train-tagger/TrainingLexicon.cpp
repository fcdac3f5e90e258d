#include "TrainingLexicon.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>

#include "TaggerModelWriter.h"
#include "text/tagger/Annotate.h"

namespace corvanel::tools {
namespace {

// Per key: occurrences in each class (0..23) and with each name label (24..31).
using Counts = std::map<std::uint64_t, std::array<int, 32>>;

// The bits of the entries [from, to) of `c` that hold at least `share` of their sum.
std::uint32_t seen(const std::array<int, 32>& c, std::size_t from, std::size_t to, int share) {
  int total = 0;
  for (std::size_t k = from; k < to; ++k) total += c[k];
  std::uint32_t mask = 0;
  for (std::size_t k = from; k < to; ++k)
    if (c[k] > 0 && c[k] * share >= total) mask |= 1u << (k - from);
  return mask;
}

// Frequent words nearly always in one class are fixed to it.
int fixedClass(const std::array<int, 32>& c, const TrainOptions& o) {
  int total = 0;
  for (std::size_t k = 0; k < 24; ++k) total += c[k];
  const auto best = std::max_element(c.begin(), c.begin() + 24);
  return total >= o.fixedCount && *best >= o.fixedShare * total ? static_cast<int>(best - c.begin()) : -1;
}

// How often a word lay inside a name: 0 when never seen in annotated text, else 1 + 3 × the
// share's bucket (none, below 20%, below 50%, below 80%, more) + the count's (below 3, 10, more).
std::uint32_t nameShare(const std::array<int, 32>& c) {
  int total = 0;
  for (std::size_t k = 24; k < 32; ++k) total += c[k];
  if (total == 0) return 0;
  const double share = double(total - c[24]) / total;
  const std::uint32_t bucket = share == 0 ? 0 : share < 0.2 ? 1 : share < 0.5 ? 2 : share < 0.8 ? 3 : 4;
  return tagger::nameShareOf(bucket, total < 3 ? 0 : total < 10 ? 1 : 2);
}

tagger::LexiconEntry entryOf(const std::array<int, 32>& c, const TrainOptions& o) {
  // A class counts from 2% of the word's occurrences, a name label from 5%.
  return {seen(c, 0, 24, 50), seen(c, 24, 32, 20), fixedClass(c, o), nameShare(c)};
}

void count(Counts& into, std::uint64_t key, const Prepared& p, std::size_t i) {
  auto& c = into[key];
  ++c[p.classes[i]];
  if (p.named) ++c[24 + p.labels[i]];
}

// The counts of the whole data, and of each fold by sentence and by document.
struct FoldCounts {
  Counts all;
  std::vector<Counts> bySentence, byDocument;
};

FoldCounts countKeys(const std::vector<Prepared>& data, int folds) {
  FoldCounts c{{}, std::vector<Counts>(static_cast<std::size_t>(folds)), {}};
  c.byDocument.resize(c.bySentence.size());
  for (std::size_t k = 0; k < data.size(); ++k)
    for (std::size_t i = 0; i < data[k].tokens.size(); ++i) {
      const auto& t = data[k].tokens[i];
      for (const auto key : {t.exact, tagger::Lexicon::lowerKey(t.lower)}) {
        count(c.all, key, data[k], i);
        count(c.bySentence[k % static_cast<std::size_t>(folds)], key, data[k], i);
        count(c.byDocument[data[k].document], key, data[k], i);
      }
    }
  return c;
}

// The entries of the keys of `all` as the data less `part` gives them.
LexiconEntries entriesWithout(const Counts& all, const Counts& part, const TrainOptions& o) {
  LexiconEntries out;
  out.reserve(all.size());
  for (auto [key, c] : all) {
    if (const auto it = part.find(key); it != part.end())
      for (std::size_t n = 0; n < c.size(); ++n) c[n] -= it->second[n];
    out.emplace_back(key, entryOf(c, o));
  }
  return out;
}

// A lexicon in the model's own layout, so that training tokens are looked up by the code that
// looks them up at run time. Model::parse reads whole models only: empty class and name sections
// make one. Copies would view the original's bytes, so there are none; a move keeps the buffer.
class HeldLexicon {
 public:
  explicit HeldLexicon(const LexiconEntries& entries) {
    TaggerModelWriter writer;
    writer.lexicon(entries);
    writer.linear(bothPassClasses(), {}, 0);
    writer.linear(kLabels, {}, 0);
    bytes_ = writer.bytes();
    model_ = tagger::Model::parse(bytes_);
  }
  HeldLexicon(const HeldLexicon&) = delete;
  HeldLexicon& operator=(const HeldLexicon&) = delete;
  HeldLexicon(HeldLexicon&&) = default;
  HeldLexicon& operator=(HeldLexicon&&) = default;

  const tagger::Lexicon& get() const { return model_.value().lexicon; }

 private:
  std::vector<unsigned char> bytes_;
  std::optional<tagger::Model> model_;
};

// Classes come from the data outside the sentence's fold; name labels from outside its
// document's fold, since a name recurs through its document.
void lookUpOutside(tagger::TokenInfo& token, const tagger::Lexicon& bySentence,
                   const tagger::Lexicon& byDocument) {
  tagger::TokenInfo named = token;
  tagger::lookUp(byDocument, named);
  tagger::lookUp(bySentence, token);
  token.names = named.names;
  token.nameShare = named.nameShare;
  token.lowerNames = named.lowerNames;
  token.lowerNameShare = named.lowerNameShare;
}

}  // namespace

TrainedLexicon buildLexicon(std::vector<Prepared>& data, const TrainOptions& o) {
  const FoldCounts counts = countKeys(data, o.folds);
  TrainedLexicon lexicon;
  for (const auto& [key, c] : counts.all) lexicon.entries.emplace_back(key, entryOf(c, o));
  lexicon.fixedWords = static_cast<std::size_t>(std::count_if(
      lexicon.entries.begin(), lexicon.entries.end(), [](const auto& e) { return e.second.fixed >= 0; }));

  const HeldLexicon whole(lexicon.entries);
  std::vector<HeldLexicon> bySentence, byDocument;
  for (std::size_t f = 0; f < counts.bySentence.size(); ++f) {
    bySentence.emplace_back(entriesWithout(counts.all, counts.bySentence[f], o));
    byDocument.emplace_back(entriesWithout(counts.all, counts.byDocument[f], o));
  }
  for (std::size_t k = 0; k < data.size(); ++k)
    for (std::size_t i = 0; i < data[k].tokens.size(); ++i) {
      auto& t = data[k].tokens[i];
      lookUpOutside(t, bySentence[k % bySentence.size()].get(), byDocument[data[k].document].get());
      data[k].fixed[i] = static_cast<std::int8_t>(whole.get().find(t.exact).fixed);
    }
  return lexicon;
}

}  // namespace corvanel::tools
