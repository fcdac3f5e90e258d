/*
 * Hashes the settings, the sentences and the gazetteer, in that order, into one running 64-bit
 * value. All helpers feed the same Fingerprint, so changing the order or the width of what they
 * feed changes the keys and makes those kept earlier useless.
 */
#include "TrainingKey.h"

#include <algorithm>
#include <bit>
#include <string_view>
#include <utility>

namespace corvanel::tools {
namespace {

// 64-bit FNV-1a over the values fed to it, each string with its length so that no two lists of
// strings feed the same bytes.
class Fingerprint {
 public:
  void bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) value_ = (value_ ^ p[i]) * 0x100000001b3ull;
  }
  // Feeds the eight bytes as they lie in memory, so the key also depends on the machine's byte
  // order.
  void number(std::uint64_t n) { bytes(&n, sizeof n); }
  // Takes the exact bit pattern: the smallest change to a setting counts, and 0.0 differs from
  // -0.0.
  void real(double d) { number(std::bit_cast<std::uint64_t>(d)); }
  void text(std::string_view s) {
    number(s.size());
    bytes(s.data(), s.size());
  }
  template <class T>
  void list(const std::vector<T>& values) {
    // The count keeps neighbouring lists apart: {a, b} then {c} feeds other bytes than {a} then
    // {b, c}.
    number(values.size());
    for (const T& v : values) add(v);
  }
  std::uint64_t value() const { return value_; }

 private:
  void add(const std::string& s) { text(s); }
  void add(std::size_t n) { number(n); }

  std::uint64_t value_ = 0xcbf29ce484222325ull;
};

void addSettings(Fingerprint& f, const TrainOptions& o) {
  // A new setting that affects the weights must be fed here too, or a model trained with another
  // value of it would still match.
  for (const int n : {o.classEpochs, o.nameEpochs, o.folds, o.nameBeam, o.ensemble, o.classEnsemble,
                      o.foldEnsemble, o.fixedCount, o.neighbourRows, o.calibrationParts, o.calibrationRuns})
    f.number(static_cast<std::uint64_t>(n));
  for (const double d : {o.fixedShare, o.classPrune, o.namePrune}) f.real(d);
  f.number(o.seed);
}

void addSentences(Fingerprint& f, const std::vector<GoldSentence>& sentences) {
  f.number(sentences.size());
  for (const GoldSentence& s : sentences) {
    f.text(s.id);
    f.text(s.text);
    f.list(s.words);
    f.list(s.upos);
    f.list(s.begin);
    f.list(s.end);
    f.list(s.names);
  }
}

// In key order: the map's own order depends on how it grew.
void addGazetteer(Fingerprint& f, const GazetteerEntries& listed) {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> entries(listed.entries().begin(),
                                                               listed.entries().end());
  std::sort(entries.begin(), entries.end());
  f.number(entries.size());
  for (const auto& [key, bits] : entries) {
    f.number(key);
    f.number(bits);
  }
}

}  // namespace

std::uint64_t trainingKey(const std::vector<GoldSentence>& sentences, const GazetteerEntries& listed,
                          const TrainOptions& options) {
  Fingerprint f;
  addSettings(f, options);
  addSentences(f, sentences);
  addGazetteer(f, listed);
  return f.value();
}

}  // namespace corvanel::tools
