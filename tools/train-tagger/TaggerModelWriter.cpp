#include "TaggerModelWriter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>
#include <utility>

#include "text/tagger/Annotate.h"
#include "text/tagger/TaggerModel.h"

namespace corvanel::tools {
namespace {

// The smallest power of two that keeps a table of `n` keys at most three quarters full.
std::size_t slotsFor(std::size_t n) {
  std::size_t slots = 8;
  while (slots * 3 < n * 4 + 4) slots *= 2;
  return slots;
}

// An entry as the lexicon section stores it (TaggerModel.h).
std::uint64_t pack(const tagger::LexiconEntry& e) {
  return (e.classes & 0xffffffu) | (std::uint64_t{e.names & 0xffu} << 24) |
         (static_cast<std::uint64_t>(e.fixed + 1) << 32) | (std::uint64_t{e.nameShare & 0xffu} << 40);
}

// The slot of a linear section that files `feature` under `row`: the feature's upper 32 bits
// (the lower ones chose the slot) above the row number.
constexpr std::uint64_t linearSlot(tagger::Feature feature, std::uint32_t row) {
  return (feature & 0xffffffff00000000ULL) | row;
}

// Places keys by linear probing, in the order given; returns the slot of each.
std::vector<std::size_t> place(const std::vector<std::uint64_t>& keys, std::vector<std::uint64_t>& table) {
  std::vector<std::size_t> at;
  at.reserve(keys.size());
  const std::size_t mask = table.size() - 1;
  for (const auto key : keys) {
    std::size_t s = key & mask;
    while (table[s] != 0) s = (s + 1) & mask;
    table[s] = key;
    at.push_back(s);
  }
  return at;
}

// The summed weights that the word rows keep of one word.
struct WordSums {
  std::uint32_t slot = 0;            // the word's lexicon slot
  std::vector<std::int32_t> own;     // its own features: both class passes, then the names
  std::vector<std::int32_t> around;  // as each neighbour in turn; empty when not asked for
};

WordSums sumWord(const tagger::Model& model, const std::string& word, std::uint32_t slot, bool asNeighbour) {
  const std::size_t passes = 2 * model.classCount();
  const std::size_t width = passes + model.names.classCount();
  tagger::TokenInfo token = tagger::describe(word);
  tagger::lookUp(model.lexicon, token);
  // The word's own features read the dictionary's classes too, as markListed() fills them in.
  if (!model.gazetteer.empty())
    token.dictionaryClasses =
        (model.gazetteer.find(tagger::Gazetteer::key(token.lower)) >> tagger::kDictionaryShift) & 15u;
  WordSums sums{slot, std::vector<std::int32_t>(width, 0), {}};
  std::vector<tagger::Feature> features;
  tagger::classWordFeatures(token, features);
  model.passes.score(features, std::span(sums.own).first(passes));
  features.clear();
  tagger::nameWordFeatures(token, features);
  model.names.score(features, std::span(sums.own).subspan(passes));
  if (!asNeighbour) return sums;
  sums.around.assign(4 * width, 0);
  for (std::size_t k = 0; k < 4; ++k) {
    const auto row = std::span(sums.around).subspan(k * width, width);
    features.clear();
    tagger::classNeighbourFeatures(token, k, features);
    model.passes.score(features, row.first(passes));
    features.clear();
    tagger::nameNeighbourFeatures(token, k, features);
    model.names.score(features, row.subspan(passes));
  }
  return sums;
}

}  // namespace

WordRowStats TaggerModelWriter::wordRows(const std::map<std::uint64_t, std::string>& words,
                                         const std::vector<std::uint64_t>& frequent) {
  WordRowStats stats;
  const auto model = tagger::Model::parse(bytes_);
  if (!model) return stats;
  const std::size_t width = 2 * model->classCount() + model->names.classCount();
  const std::uint32_t slots = model->lexicon.slotCount();
  if (slots != lexiconKeys_.size()) return stats;
  std::map<std::uint64_t, std::size_t> rank;
  for (std::size_t k = 0; k < frequent.size(); ++k) rank.emplace(frequent[k], k);
  // Rows are placed as the lexicon's slots come, the words with neighbour rows first, in the
  // order of `frequent`.
  std::vector<WordSums> withNeighbours(frequent.size()), alone;
  for (std::uint32_t s = 0; s < slots; ++s) {
    const auto it = words.find(lexiconKeys_[s]);
    if (it == words.end()) continue;
    WordSums sums = sumWord(*model, it->second, s, rank.contains(it->first));
    if (sums.around.empty())
      alone.push_back(std::move(sums));
    else
      withNeighbours[rank.at(it->first)] = std::move(sums);
  }
  std::erase_if(withNeighbours, [](const WordSums& w) { return w.around.empty(); });
  std::vector<std::uint32_t> rowOf(slots, tagger::kNoRow);
  std::uint32_t next = 0;
  for (const auto* group : {&withNeighbours, &alone})
    for (const auto& w : *group) rowOf[w.slot] = next++;
  const std::size_t begin = bytes_.size();
  u32(tagger::kWordRowsSection);
  u32(slots);
  u32(next);
  u32(static_cast<std::uint32_t>(width));
  u32(static_cast<std::uint32_t>(withNeighbours.size()));
  u32(0);
  for (const auto r : rowOf) u32(r);
  pad();
  for (const auto* group : {&withNeighbours, &alone})
    for (const auto& w : *group) i32s(w.own);
  for (const auto& w : withNeighbours) i32s(w.around);
  // The header counts the sections: one more.
  ++bytes_[8];
  stats.rows = next;
  stats.neighbours = withNeighbours.size();
  stats.bytes = bytes_.size() - begin;
  return stats;
}

std::size_t TaggerModelWriter::listInLexicon(const std::map<std::uint64_t, std::string>& words) {
  const auto model = tagger::Model::parse(bytes_);
  if (!model || model->gazetteer.empty()) return 0;
  std::size_t listed = 0;
  for (const auto& [hash, word] : words) {
    const std::uint64_t lower = tagger::describe(word).lower;
    const tagger::LexiconEntry entry = model->lexicon.find(tagger::Lexicon::lowerKey(lower));
    if (entry.slot == tagger::kNoRow || entry.listed != tagger::kNotListedHere) continue;
    // Bits 48-61 of the entry, the upper two bytes with bit 62 that says they hold it; the bytes
    // change in place, so the parsed views stay valid.
    const std::uint32_t bits = model->gazetteer.find(tagger::Gazetteer::key(lower)) | (1u << 14);
    unsigned char* at = bytes_.data() + lexiconAt_ + std::size_t{entry.slot} * 16 + 8 + 6;
    at[0] = static_cast<unsigned char>(bits & 0xff);
    at[1] = static_cast<unsigned char>(bits >> 8);
    ++listed;
  }
  return listed;
}

std::size_t TaggerModelWriter::gazetteer(
    const std::vector<std::pair<std::uint64_t, std::uint32_t>>& entries) {
  const std::size_t begin = bytes_.size();
  // Slots keep a fingerprint, not the whole key, so the table is placed here rather than by
  // place(). At least a fifth of it stays empty: a look-up for a run that is not listed probes
  // on to an empty slot, some 13 four-byte slots at four fifths full, which is one or two cache
  // lines and costs about what the first miss does.
  std::size_t slots = 8;
  while (slots * 4 < 5 * entries.size()) slots *= 2;
  std::vector<std::uint32_t> table(slots, 0);
  const std::size_t mask = table.size() - 1;
  for (const auto& [key, bits] : entries) {
    std::size_t s = key & mask;
    while (table[s] != 0) s = (s + 1) & mask;
    table[s] = (tagger::Gazetteer::fingerprint(key) << tagger::kGazetteerEntryBits) |
               (bits & ((1u << tagger::kGazetteerEntryBits) - 1));
  }
  u32(tagger::kGazetteerSection);
  u32(static_cast<std::uint32_t>(table.size()));
  for (const auto slot : table) u32(slot);
  pad();
  ++bytes_[8];
  return bytes_.size() - begin;
}

void TaggerModelWriter::calibration(const std::vector<std::vector<std::pair<std::int32_t, float>>>& lists,
                                    float fixedConfidence) {
  u32(tagger::kCalibrationSection);
  u32(static_cast<std::uint32_t>(lists.size()));
  u32(std::bit_cast<std::uint32_t>(fixedConfidence));
  u32(0);
  for (const auto& knots : lists) u32(static_cast<std::uint32_t>(knots.size()));
  pad();
  for (const auto& knots : lists)
    for (const auto& [margin, confidence] : knots) {
      u32(static_cast<std::uint32_t>(margin));
      u32(std::bit_cast<std::uint32_t>(confidence));
    }
  ++bytes_[8];
}

TaggerModelWriter::TaggerModelWriter() {
  for (const char c : tagger::kModelMagic) bytes_.push_back(static_cast<unsigned char>(c));
  u32(3);
  u32(0);
}

void TaggerModelWriter::u32(std::uint32_t v) {
  for (int k = 0; k < 4; ++k) bytes_.push_back(static_cast<unsigned char>(v >> (8 * k)));
}

void TaggerModelWriter::u64(std::uint64_t v) {
  for (int k = 0; k < 8; ++k) bytes_.push_back(static_cast<unsigned char>(v >> (8 * k)));
}

void TaggerModelWriter::i32s(const std::vector<std::int32_t>& values) {
  for (const auto v : values) u32(static_cast<std::uint32_t>(v));
}

void TaggerModelWriter::pad() {
  while (bytes_.size() % 8 != 0) bytes_.push_back(0);
}

void TaggerModelWriter::lexicon(const std::vector<std::pair<std::uint64_t, tagger::LexiconEntry>>& entries) {
  std::vector<std::uint64_t> keys;
  for (const auto& e : entries) keys.push_back(e.first);
  std::vector<std::uint64_t> table(slotsFor(keys.size()), 0);
  const auto at = place(keys, table);
  std::vector<std::uint64_t> packed(table.size(), 0);
  for (std::size_t k = 0; k < entries.size(); ++k) packed[at[k]] = pack(entries[k].second);
  u32(tagger::kLexiconSection);
  u32(static_cast<std::uint32_t>(table.size()));
  lexiconAt_ = bytes_.size();
  for (std::size_t s = 0; s < table.size(); ++s) {
    u64(table[s]);
    u64(packed[s]);
  }
  lexiconKeys_ = std::move(table);
}

LinearStats TaggerModelWriter::linear(const std::vector<std::string>& names,
                                      const std::vector<std::pair<tagger::Feature, std::vector<float>>>& rows,
                                      double prune) {
  const std::size_t begin = bytes_.size();
  LinearStats stats;
  float largest = 0;
  for (const auto& row : rows)
    for (const float w : row.second) largest = std::max(largest, std::fabs(w));
  stats.step = largest > 0 ? largest / 32767.0 : 1.0;

  std::vector<std::uint64_t> keys;
  std::vector<std::int16_t> weights;
  for (const auto& [feature, w] : rows) {
    std::vector<std::int16_t> q;
    int peak = 0;
    double size = 0;
    for (const float x : w) {
      size = std::max(size, std::fabs(double{x}));
      const auto v = static_cast<int>(std::lround(x / stats.step));
      q.push_back(static_cast<std::int16_t>(std::clamp(v, -32767, 32767)));
      peak = std::max(peak, std::abs(v));
    }
    if (peak == 0 || size < prune) {
      ++stats.dropped;
      continue;
    }
    keys.push_back(feature);
    weights.insert(weights.end(), q.begin(), q.end());
  }
  stats.rows = keys.size();
  std::vector<std::uint64_t> table(slotsFor(keys.size()), 0);
  const auto at = place(keys, table);
  std::vector<std::uint64_t> slots(table.size(), tagger::kEmptySlot);
  for (std::size_t k = 0; k < keys.size(); ++k)
    slots[at[k]] = linearSlot(keys[k], static_cast<std::uint32_t>(k));

  std::string allNames;
  for (const auto& n : names) allNames += n + '\0';
  u32(tagger::kLinearSection);
  u32(static_cast<std::uint32_t>(names.size()));
  u32(static_cast<std::uint32_t>(table.size()));
  u32(static_cast<std::uint32_t>(keys.size()));
  u32(static_cast<std::uint32_t>(allNames.size()));
  u32(0);
  for (const char c : allNames) bytes_.push_back(static_cast<unsigned char>(c));
  pad();
  for (const auto slot : slots) u64(slot);
  for (const auto w : weights) {
    const auto u = static_cast<std::uint16_t>(w);
    bytes_.push_back(static_cast<unsigned char>(u & 0xff));
    bytes_.push_back(static_cast<unsigned char>(u >> 8));
  }
  pad();
  stats.bytes = bytes_.size() - begin;
  return stats;
}

}  // namespace corvanel::tools
