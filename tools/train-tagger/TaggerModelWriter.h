// Writes the model bytes in the layout that text/tagger/TaggerModel.h reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "text/tagger/Features.h"
#include "text/tagger/TaggerModel.h"

namespace corvanel::tools {

/// What writing one linear section kept.
struct LinearStats {
  std::size_t rows = 0;     ///< features kept
  std::size_t dropped = 0;  ///< features whose weights all rounded to zero
  std::size_t bytes = 0;
  double step = 0;  ///< the weight that one integer unit stands for
};

/// What writing the word rows kept.
struct WordRowStats {
  std::size_t rows = 0;        ///< words with their own row
  std::size_t neighbours = 0;  ///< of them, words with neighbour rows too
  std::size_t bytes = 0;
};

/// Builds the model file section by section.
class TaggerModelWriter {
 public:
  TaggerModelWriter();

  /// Key → entry (keys as tagger::Lexicon::find takes them), placed in the order given.
  void lexicon(const std::vector<std::pair<std::uint64_t, tagger::LexiconEntry>>& entries);

  /// Class names and weight rows (sorted by feature). Weights are rounded to 16-bit integers
  /// with one step for the whole section; rows whose weights all stay below `prune` in size are
  /// left out (they seldom change a decision), and so are rows that round to zero.
  LinearStats linear(const std::vector<std::string>& names,
                     const std::vector<std::pair<tagger::Feature, std::vector<float>>>& rows, double prune);

  /// Appends a gazetteer section: run key → GazetteerEntry bits. Call after the names.
  /// Returns the section's size in bytes.
  std::size_t gazetteer(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& entries);

  /// Keeps with the lexicon's lowered form of every word of `words` (exact hash → spelling) the
  /// gazetteer's entry of the word alone (LexiconEntry::listed). Call after the gazetteer.
  /// Returns the number of lowered forms given one.
  std::size_t listInLexicon(const std::map<std::uint64_t, std::string>& words);

  /// Appends, for every word of `words` (exact hash → spelling) that the lexicon of the model
  /// written so far holds, the summed weights of its own features in each pass, and for the
  /// words of `frequent` (exact hashes, the most frequent first) those of the features that read
  /// them as a neighbour. Call after the gazetteer.
  WordRowStats wordRows(const std::map<std::uint64_t, std::string>& words,
                        const std::vector<std::uint64_t>& frequent);

  /// Appends a calibration section: lists of knots of (margin, confidence), the classes' and
  /// then each name type's, each ascending in margin and never descending in confidence, and the
  /// confidence of a word fixed to its class. Call after the word rows.
  void calibration(const std::vector<std::vector<std::pair<std::int32_t, float>>>& lists,
                   float fixedConfidence);

  const std::vector<unsigned char>& bytes() const { return bytes_; }

 private:
  void u32(std::uint32_t v);
  void u64(std::uint64_t v);
  void i32s(const std::vector<std::int32_t>& values);
  void pad();

  std::vector<unsigned char> bytes_;
  std::vector<std::uint64_t> lexiconKeys_;  ///< the lexicon's key in each slot, 0 when empty
  std::size_t lexiconAt_ = 0;               ///< where the lexicon's slots begin in the bytes
};

}  // namespace corvanel::tools
