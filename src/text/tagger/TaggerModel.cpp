#include "text/tagger/TaggerModel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "common/SixteenBytes.h"

namespace corvanel::tagger {
namespace {

static_assert(std::endian::native == std::endian::little, "the model bytes are little-endian");

template <typename T>
T load(const unsigned char* p) noexcept {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

constexpr std::size_t kMaxClasses = 64;

bool isProbability(float p) { return p >= 0 && p <= 1; }  // false for NaN too

// Knots of (i32 margin, f32 confidence): margins ascending, confidences in [0, 1] and never
// descending.
bool knotsInOrder(const unsigned char* knots, std::uint32_t count) {
  for (std::uint32_t k = 0; k < count; ++k) {
    if (!isProbability(load<float>(knots + k * 8 + 4))) return false;
    if (k > 0 && (load<std::int32_t>(knots + k * 8) <= load<std::int32_t>(knots + (k - 1) * 8) ||
                  load<float>(knots + k * 8 + 4) < load<float>(knots + (k - 1) * 8 + 4)))
      return false;
  }
  return true;
}

// The confidence of `margin` between the knots that surround it.
float interpolate(const unsigned char* knots, std::uint32_t count, std::int32_t margin) {
  const auto marginAt = [&](std::uint32_t k) { return load<std::int32_t>(knots + k * 8); };
  const auto confidenceAt = [&](std::uint32_t k) { return load<float>(knots + k * 8 + 4); };
  if (margin <= marginAt(0)) return confidenceAt(0);
  if (margin >= marginAt(count - 1)) return confidenceAt(count - 1);
  std::uint32_t low = 0, high = count - 1;  // marginAt(low) < margin < marginAt(high)
  // The halving takes no branch on the margins: a token's margin is as good as random to a
  // predictor.
  while (high - low > 1) {
    const std::uint32_t mid = (low + high) / 2;
    const bool above = marginAt(mid) <= margin;
    low = above ? mid : low;
    high = above ? high : mid;
  }
  const double t = (double(margin) - marginAt(low)) / (double(marginAt(high)) - marginAt(low));
  return static_cast<float>(confidenceAt(low) + t * (confidenceAt(high) - confidenceAt(low)));
}

// Without a calibration: a logistic of the margin, in units of a typical weight.
float logistic(std::int32_t margin) {
  return static_cast<float>(1.0 / (1.0 + std::exp(-double(margin) / 4096.0)));
}

// A linear slot's byte in LinearModel's filter: the feature's top 8 bits (the lower bits chose
// the slot), never 0, which marks an empty slot.
constexpr std::uint8_t filterByte(std::uint64_t feature) {
  const auto b = static_cast<std::uint8_t>(feature >> 56);
  return b == 0 ? 1 : b;
}

// How many filter bytes a look-up compares at once (matchingBytes()).
constexpr std::size_t kFilterGroup = kSixteen;

constexpr std::size_t padded(std::size_t n) { return (n + 7) & ~std::size_t{7}; }

bool isPowerOfTwo(std::uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// The longest run of occupied slots of a circular table of `slots` slots, plus the empty slot
// that ends it; every slot, if none is empty.
template <typename Occupied>
std::size_t longestRun(std::uint64_t slots, Occupied occupied) {
  std::uint64_t start = 0;
  while (start < slots && occupied(start)) ++start;
  if (start == slots) return static_cast<std::size_t>(slots);
  std::uint64_t longest = 0, run = 0;
  for (std::uint64_t k = 1; k <= slots; ++k) {
    if (occupied((start + k) % slots)) {
      longest = std::max(longest, ++run);
    } else {
      run = 0;
    }
  }
  return static_cast<std::size_t>(longest + 1);
}

}  // namespace

// Reads sections in order, refusing any size that would run past the end.
class ModelReader {
 public:
  explicit ModelReader(std::span<const unsigned char> bytes) : bytes_(bytes) {}

  bool header() {
    if (bytes_.size() < 16 || std::memcmp(bytes_.data(), kModelMagic.data(), 8) != 0) return false;
    pos_ = 16;
    sections_ = load<std::uint32_t>(bytes_.data() + 8);
    return sections_ >= 3 && sections_ <= 6;
  }

  /// The identifier of the next section, 0 at the end.
  std::uint32_t peek() const {
    return bytes_.size() - pos_ >= 4 ? load<std::uint32_t>(bytes_.data() + pos_) : 0;
  }

  bool gazetteer(Gazetteer& g) {
    const unsigned char* head = take(8);
    if (!head || load<std::uint32_t>(head) != kGazetteerSection) return false;
    const auto slots = load<std::uint32_t>(head + 4);
    if (!isPowerOfTwo(slots)) return false;
    g.slots_ = take(padded(std::size_t{slots} * 4));
    g.mask_ = slots - 1;
    return g.slots_ != nullptr;
  }

  std::uint32_t sections() const { return sections_; }

  bool wordRows(WordRows& w, std::uint32_t lexiconSlots, std::size_t width) {
    const unsigned char* head = take(24);
    if (!head || load<std::uint32_t>(head) != kWordRowsSection) return false;
    const auto slots = load<std::uint32_t>(head + 4);
    const auto rows = load<std::uint32_t>(head + 8);
    const auto neighbours = load<std::uint32_t>(head + 16);
    if (slots != lexiconSlots || load<std::uint32_t>(head + 12) != width || neighbours > rows) return false;
    w.rowOf_ = take(padded(std::size_t{slots} * 4));
    w.rows_ = take(std::size_t{rows} * width * 4);
    w.neighbours_ = take(std::size_t{neighbours} * 4 * width * 4);
    if (!w.rowOf_ || !w.rows_ || !w.neighbours_) return false;
    for (std::uint32_t s = 0; s < slots; ++s)
      if (const auto r = load<std::uint32_t>(w.rowOf_ + s * 4); r != kNoRow && r >= rows) return false;
    w.slots_ = slots;
    w.neighbourCount_ = neighbours;
    w.width_ = width;
    return true;
  }

  bool calibration(Calibration& c) {
    const unsigned char* head = take(16);
    if (!head || load<std::uint32_t>(head) != kCalibrationSection) return false;
    const auto lists = load<std::uint32_t>(head + 4);
    const auto fixed = load<float>(head + 8);
    if (lists == 0 || lists > Calibration::kMaxLists || !isProbability(fixed)) return false;
    const unsigned char* counts = take(padded(std::size_t{lists} * 4));
    if (!counts) return false;
    std::vector<Calibration::Knots> read;
    for (std::uint32_t l = 0; l < lists; ++l) {
      const auto count = load<std::uint32_t>(counts + l * 4);
      if (count == 0 || count > 4096) return false;
      const unsigned char* knots = take(std::size_t{count} * 8);
      if (!knots || !knotsInOrder(knots, count)) return false;
      read.push_back({knots, count});
    }
    c.lists_ = std::move(read);
    c.fixed_ = fixed;
    return true;
  }

  bool lexicon(Lexicon& d) {
    const unsigned char* head = take(8);
    if (!head || load<std::uint32_t>(head) != kLexiconSection) return false;
    const auto slots = load<std::uint32_t>(head + 4);
    if (!isPowerOfTwo(slots)) return false;
    d.slots_ = take(std::size_t{slots} * 16);
    d.mask_ = slots - 1;
    return d.slots_ != nullptr;
  }

  bool linear(LinearModel& m) {
    const unsigned char* head = take(24);
    if (!head || load<std::uint32_t>(head) != kLinearSection) return false;
    const auto classes = load<std::uint32_t>(head + 4);
    const auto slots = load<std::uint32_t>(head + 8);
    const auto rows = load<std::uint32_t>(head + 12);
    const auto namesBytes = load<std::uint32_t>(head + 16);
    if (classes == 0 || classes > kMaxClasses || !isPowerOfTwo(slots)) return false;
    const unsigned char* names = take(padded(namesBytes));
    if (!names) return false;
    std::string_view all(reinterpret_cast<const char*>(names), namesBytes);
    for (std::uint32_t c = 0; c < classes; ++c) {
      const auto end = all.find('\0');
      if (end == std::string_view::npos) return false;
      m.names_.push_back(all.substr(0, end));
      all.remove_prefix(end + 1);
    }
    m.slots_ = take(std::size_t{slots} * 8);
    m.weights_ = take(padded(std::size_t{rows} * classes * 2));
    m.mask_ = slots - 1;
    m.rowCount_ = rows;
    if (!m.slots_ || !m.weights_) return false;
    // The filter goes on past its last slot with its first ones again, so that a look-up reads
    // a whole group of bytes wherever it starts, as if the table were circular. Every occupied
    // slot must name a row that exists, so scoring needs no check.
    m.filter_.assign(slots + kFilterGroup, 0);
    for (std::uint32_t s = 0; s < slots; ++s) {
      const auto slot = load<std::uint64_t>(m.slots_ + s * 8);
      if (slot == kEmptySlot) continue;
      if ((slot & 0xffffffffu) >= rows) return false;
      m.filter_[s] = filterByte(slot);
    }
    for (std::size_t k = 0; k < kFilterGroup; ++k) m.filter_[slots + k] = m.filter_[k % slots];
    return true;
  }

 private:
  const unsigned char* take(std::size_t n) {
    if (n > bytes_.size() - pos_) return nullptr;
    const unsigned char* p = bytes_.data() + pos_;
    pos_ += n;
    return p;
  }

  std::span<const unsigned char> bytes_;
  std::size_t pos_ = 0;
  std::uint32_t sections_ = 0;
};

LexiconEntry Lexicon::find(std::uint64_t wordHash) const noexcept {
  if (!slots_) return {};
  std::uint64_t s = wordHash & mask_;
  for (std::uint64_t probes = 0; probes <= mask_; ++probes, s = (s + 1) & mask_) {
    const auto key = load<std::uint64_t>(slots_ + s * 16);
    if (key == wordHash) {
      const auto packed = load<std::uint64_t>(slots_ + s * 16 + 8);
      const bool listed = (packed >> 62) & 1u;
      return {static_cast<std::uint32_t>(packed & 0xffffffu),
              static_cast<std::uint32_t>((packed >> 24) & 0xffu),
              static_cast<int>((packed >> 32) & 0xffu) - 1,
              static_cast<std::uint32_t>((packed >> 40) & 0xffu),
              static_cast<std::uint32_t>(s),
              listed ? static_cast<std::uint32_t>((packed >> 48) & ((1u << kGazetteerEntryBits) - 1))
                     : kNotListedHere};
    }
    if (key == 0) break;
  }
  return {};
}

std::uint32_t Gazetteer::find(std::uint64_t key) const noexcept {
  if (!slots_) return 0;
  const std::uint32_t want = fingerprint(key);
  std::uint64_t s = key & mask_;
  for (std::uint64_t probes = 0; probes <= mask_; ++probes, s = (s + 1) & mask_) {
    const auto slot = load<std::uint32_t>(slots_ + s * 4);
    if (slot == 0) break;
    if ((slot >> kGazetteerEntryBits) == want) return slot & ((1u << kGazetteerEntryBits) - 1);
  }
  return 0;
}

float Calibration::classConfidence(std::int32_t margin, bool fixed) const noexcept {
  if (fixed) return fixed_;
  return lists_.empty() ? logistic(margin) : interpolate(lists_[0].bytes, lists_[0].count, margin);
}

float Calibration::nameConfidence(std::int32_t margin, std::size_t type) const noexcept {
  if (lists_.size() < 2) return logistic(margin);
  const Knots& knots = lists_[std::min(type + 1, lists_.size() - 1)];  // one list may serve every type
  return interpolate(knots.bytes, knots.count, margin);
}

StoredRows WordRows::find(std::uint32_t slot) const noexcept {
  if (slot >= slots_) return {};
  const auto row = load<std::uint32_t>(rowOf_ + std::size_t{slot} * 4);
  if (row == kNoRow) return {};
  return {rows_ + std::size_t{row} * width_ * 4,
          row < neighbourCount_ ? neighbours_ + std::size_t{row} * 4 * width_ * 4 : nullptr};
}

namespace {

// Adds rows of N 16-bit weights into N sums, eight lanes at a time in vector registers (the
// compiler's generic vectors, which map to SSE2 or NEON), the last N % 8 one by one.
using Lanes16 = std::int16_t __attribute__((vector_size(16)));
using Lanes32 = std::int32_t __attribute__((vector_size(32)));

template <std::size_t N>
void accumulate(const unsigned char* const* rows, std::size_t count, std::int32_t* scores) {
  constexpr std::size_t kVectors = N / 8;
  Lanes32 sums[kVectors > 0 ? kVectors : 1] = {};
  std::int32_t rest[N % 8 > 0 ? N % 8 : 1] = {};
  for (std::size_t k = 0; k < count; ++k) {
    for (std::size_t v = 0; v < kVectors; ++v) {
      Lanes16 lanes;
      std::memcpy(&lanes, rows[k] + v * 16, 16);
      sums[v] += __builtin_convertvector(lanes, Lanes32);
    }
    for (std::size_t c = 0; c < N % 8; ++c) rest[c] += load<std::int16_t>(rows[k] + (kVectors * 8 + c) * 2);
  }
  for (std::size_t v = 0; v < kVectors; ++v)
    for (std::size_t c = 0; c < 8; ++c) scores[v * 8 + c] += sums[v][c];
  for (std::size_t c = 0; c < N % 8; ++c) scores[kVectors * 8 + c] += rest[c];
}

void accumulate(const unsigned char* const* rows, std::size_t count, std::size_t classes,
                std::int32_t* scores) {
  switch (classes) {
    case 17:  // the universal part-of-speech tags
      return accumulate<17>(rows, count, scores);
    case 34:  // the same, in both class passes
      return accumulate<34>(rows, count, scores);
    case 7:  // the IOB2 labels of three name types
      return accumulate<7>(rows, count, scores);
    default:
      for (std::size_t k = 0; k < count; ++k)
        for (std::size_t c = 0; c < classes; ++c) scores[c] += load<std::int16_t>(rows[k] + c * 2);
  }
}

}  // namespace

[[gnu::always_inline]] inline std::optional<std::uint32_t> LinearModel::rowOf(Feature f) const noexcept {
  // Walks the slots from the feature's own as linear probing placed it, a group of filter bytes
  // at a time: the slots whose byte matches, up to the first empty one, are read in order.
  const std::uint64_t check = f & 0xffffffff00000000ULL;
  const std::uint8_t want = filterByte(f);
  std::uint64_t s = f & mask_;
  for (std::uint64_t walked = 0; walked <= mask_; walked += kFilterGroup, s = (s + kFilterGroup) & mask_) {
    const std::uint8_t* group = filter_.data() + s;
    const std::uint32_t empty = matchingBytes(group, 0);
    std::uint32_t hits = matchingBytes(group, want);
    if (empty != 0) hits &= (empty & (0u - empty)) - 1;  // those before the first empty slot
    for (; hits != 0; hits &= hits - 1) {
      const auto slot = load<std::uint64_t>(slots_ + ((s + std::countr_zero(hits)) & mask_) * 8);
      if ((slot & 0xffffffff00000000ULL) == check) return static_cast<std::uint32_t>(slot);
    }
    if (empty != 0) break;
  }
  return std::nullopt;
}

void LinearModel::score(std::span<const Feature> features, std::span<std::int32_t> scores) const noexcept {
  // Features go in batches: first every filter byte and slot is fetched ahead, then every row
  // found, so that the memory reads of a batch overlap instead of waiting one after another.
  constexpr std::size_t kBatch = 64;
  const std::size_t classes = names_.size();
  const std::size_t rowBytes = classes * 2;
  const unsigned char* found[kBatch];
  for (std::size_t start = 0; start < features.size(); start += kBatch) {
    const auto batch = features.subspan(start, std::min(kBatch, features.size() - start));
    for (const Feature f : batch) {
      __builtin_prefetch(filter_.data() + (f & mask_));
      __builtin_prefetch(slots_ + (f & mask_) * 8);
    }
    std::size_t count = 0;
    for (const Feature f : batch) {
      if (const auto row = rowOf(f)) {
        const unsigned char* at = weights_ + *row * rowBytes;
        __builtin_prefetch(at);
        __builtin_prefetch(at + rowBytes - 1);
        found[count++] = at;
      }
    }
    accumulate(found, count, classes, scores.data());
  }
}

std::optional<Model> Model::parse(std::span<const unsigned char> bytes) {
  Model model;
  ModelReader reader(bytes);
  if (!reader.header() || !reader.lexicon(model.lexicon) || !reader.linear(model.passes) ||
      !reader.linear(model.names))
    return std::nullopt;
  // The passes must agree on the classes, and the lexicon may only fix a word to one of them.
  const std::size_t classes = model.classCount();
  if (model.passes.classCount() % 2 != 0 || classes > 24) return std::nullopt;
  for (std::size_t c = 0; c < classes; ++c)
    if (model.passes.className(c) != model.passes.className(classes + c)) return std::nullopt;
  for (std::uint64_t s = 0; s <= model.lexicon.mask_; ++s)
    if (((load<std::uint64_t>(model.lexicon.slots_ + s * 16 + 8) >> 32) & 0xffu) > classes)
      return std::nullopt;
  std::uint32_t left = reader.sections() - 3;
  if (left > 0 && reader.peek() == kGazetteerSection) {
    if (!reader.gazetteer(model.gazetteer)) return std::nullopt;
    --left;
  }
  if (left > 0 && reader.peek() == kWordRowsSection) {
    if (!reader.wordRows(model.words, model.lexicon.slotCount(), 2 * classes + model.names.classCount()))
      return std::nullopt;
    --left;
  }
  if (left > 0 && reader.peek() == kCalibrationSection) {
    if (!reader.calibration(model.calibration)) return std::nullopt;
    --left;
  }
  if (left != 0) return std::nullopt;
  model.tagRows = TagRows(model.passes, model.names, classes);
  return model;
}

std::size_t Lexicon::longestProbe() const noexcept {
  if (!slots_) return 0;
  return longestRun(mask_ + 1, [&](std::uint64_t s) { return load<std::uint64_t>(slots_ + s * 16) != 0; });
}

std::size_t Gazetteer::longestProbe() const noexcept {
  if (!slots_) return 0;
  return longestRun(mask_ + 1, [&](std::uint64_t s) { return load<std::uint32_t>(slots_ + s * 4) != 0; });
}

std::size_t LinearModel::longestProbe() const noexcept {
  if (!slots_) return 0;
  return longestRun(mask_ + 1,
                    [&](std::uint64_t s) { return load<std::uint64_t>(slots_ + s * 8) != kEmptySlot; });
}

}  // namespace corvanel::tagger
