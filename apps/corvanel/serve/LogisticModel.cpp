/*
 * Stores a logistic regression as checksummed bytes, reads it back, and evaluates it on a list of
 * features. The layout is magic, version, metadata, the two labels, the bias, the weights and a
 * CRC-32C of all that precedes it; writing and reading must keep the same field order. Reading
 * checks size, magic and checksum before it parses, then bounds each read and demands sorted,
 * unique keys. Failures surface as ModelError, so no half-read model reaches a caller.
 */
#include "LogisticModel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "classifier/Crc32c.h"

namespace corvanel::serve {
namespace {

// "CVLR", format version 1; little-endian throughout.
constexpr std::array<unsigned char, 4> kMagic = {'C', 'V', 'L', 'R'};
constexpr std::uint32_t kVersion = 1;
// Bounds that keep a hostile file from asking for absurd allocations.
constexpr std::uint32_t kMaxString = 1u << 20;

class Writer {
 public:
  void u32(std::uint32_t v) {
    // Lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::byte>((v >> (8 * i)) & 0xFF));
  }
  void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
  // A 32-bit length, then the bytes without a terminator, so an empty string takes four bytes.
  void string(std::string_view s) {
    u32(static_cast<std::uint32_t>(s.size()));
    for (const char c : s) bytes_.push_back(static_cast<std::byte>(c));
  }
  void raw(std::span<const unsigned char> s) {
    for (const unsigned char c : s) bytes_.push_back(static_cast<std::byte>(c));
  }
  // Ends the writer's use: the checksum covers the bytes written so far, then the buffer is moved
  // out.
  std::vector<std::byte> finish() {
    u32(crc32c(bytes_));
    return std::move(bytes_);
  }

 private:
  std::vector<std::byte> bytes_;
};

// A cursor over borrowed bytes, which must outlive it. at_ never passes the end, because each read
// calls need() before it advances; the subtractions in need() and count() rely on that.
class Reader {
 public:
  explicit Reader(std::span<const std::byte> bytes) : bytes_(bytes) {}
  std::uint32_t u32() {
    need(4);
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::to_integer<std::uint32_t>(bytes_[at_ + i]) << (8 * i);
    at_ += 4;
    return v;
  }
  float f32() {
    const float v = std::bit_cast<float>(u32());
    // One NaN or infinity would spoil every sum it enters, so it is refused at load time.
    if (!std::isfinite(v)) throw ModelError("logistic model: a weight is not a finite number");
    return v;
  }
  std::string string() {
    const std::uint32_t size = u32();
    if (size > kMaxString) throw ModelError("logistic model: a string is longer than 1 MiB");
    need(size);
    std::string s(reinterpret_cast<const char*>(bytes_.data() + at_), size);
    at_ += size;
    return s;
  }
  // Reads a count and checks it against the bytes left before the caller allocates. With 80 bytes
  // left and at least 8 per entry, 10 passes and 11 throws.
  std::uint32_t count(std::size_t leastBytesEach) {
    const std::uint32_t n = u32();
    if (leastBytesEach > 0 && n > (bytes_.size() - at_) / leastBytesEach)
      throw ModelError("logistic model: a count exceeds what the bytes can hold");
    return n;
  }
  bool atEnd() const { return at_ == bytes_.size(); }

 private:
  void need(std::size_t n) const {
    // Compares with the bytes left rather than computing at_ + n, which could overflow.
    if (bytes_.size() - at_ < n) throw ModelError("logistic model: truncated");
  }
  std::span<const std::byte> bytes_;
  std::size_t at_ = 0;
};

void checkEnvelope(std::span<const std::byte> bytes) {
  // Twelve bytes at least: magic, version and checksum. The slices below and in fromBytes depend
  // on this.
  if (bytes.size() < kMagic.size() + 8) throw ModelError("logistic model: truncated");
  if (std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) != 0)
    throw ModelError("logistic model: not a logistic model (bad magic)");
  const auto body = bytes.first(bytes.size() - 4);
  Reader tail(bytes.last(4));
  if (tail.u32() != crc32c(body)) throw ModelError("logistic model: checksum mismatch");
}

}  // namespace

LogisticModel::LogisticModel(std::string negativeLabel, std::string positiveLabel, float bias,
                             std::vector<std::pair<std::string, float>> weights, Metadata metadata)
    : negativeLabel_(std::move(negativeLabel)),
      positiveLabel_(std::move(positiveLabel)),
      bias_(bias),
      metadata_(std::move(metadata)) {
  weights_.reserve(weights.size());
  // For a feature given twice, the last weight wins.
  for (auto& [feature, weight] : weights) weights_.insert_or_assign(std::move(feature), weight);
}

LogisticModel LogisticModel::fromBytes(std::span<const std::byte> bytes) {
  checkEnvelope(bytes);
  // The checksum is left out of the reader's view, so atEnd() means that the body was used up
  // exactly.
  Reader in(bytes.first(bytes.size() - 4));
  in.u32();  // the magic, checked above
  if (const auto version = in.u32(); version != kVersion)
    throw ModelError("logistic model: format version " + std::to_string(version) + " is not known");
  Metadata metadata;
  // An entry takes at least 8 bytes, the length fields of two empty strings.
  for (auto n = in.count(8); n > 0; --n) {
    std::string key = in.string();
    // rbegin() is the greatest key so far; requiring a greater one also rules out duplicates,
    // which emplace would drop silently.
    if (!metadata.empty() && !(metadata.rbegin()->first < key))
      throw ModelError("logistic model: the metadata keys are not in strictly rising byte order");
    metadata.emplace(std::move(key), in.string());
  }
  std::string negative = in.string();
  std::string positive = in.string();
  if (negative == positive) throw ModelError("logistic model: both labels are the same");
  const float bias = in.f32();
  // Allocates all entries at once, which count() has bounded: a weight takes at least a 4-byte
  // length and a 4-byte float.
  std::vector<std::pair<std::string, float>> weights(in.count(8));
  for (std::size_t i = 0; i < weights.size(); ++i) {
    weights[i].first = in.string();
    weights[i].second = in.f32();
    // Strict order excludes duplicate features, so the constructor's last-wins rule never applies
    // to a loaded model.
    if (i > 0 && !(weights[i - 1].first < weights[i].first))
      throw ModelError("logistic model: the features are not in strictly rising byte order");
  }
  if (!in.atEnd()) throw ModelError("logistic model: bytes after the last weight");
  return LogisticModel(std::move(negative), std::move(positive), bias, std::move(weights),
                       std::move(metadata));
}

std::vector<std::byte> LogisticModel::toBytes() const {
  Writer out;
  out.raw(kMagic);
  out.u32(kVersion);
  out.u32(static_cast<std::uint32_t>(metadata_.size()));
  for (const auto& [key, value] : metadata_) {
    out.string(key);
    out.string(value);
  }
  out.string(negativeLabel_);
  out.string(positiveLabel_);
  out.f32(bias_);
  // Sorted, so that the same weights always give the same bytes.
  std::vector<std::pair<std::string_view, float>> sorted(weights_.begin(), weights_.end());
  // Features are unique in the map, so weights never break a tie. The order is the byte order that
  // fromBytes demands.
  std::sort(sorted.begin(), sorted.end());
  out.u32(static_cast<std::uint32_t>(sorted.size()));
  for (const auto& [feature, weight] : sorted) {
    out.string(feature);
    out.f32(weight);
  }
  return out.finish();
}

// Each occurrence adds its weight again. With bias -0.5 and a weight of 1.5 for "great", {"great",
// "great", "xyz"} gives a margin of 2.5 and a result of about 0.92; an empty list leaves the bias
// alone.
float LogisticModel::positiveProbability(const TokenList& features) const {
  double margin = bias_;
  for (const auto& feature : features)
    if (const auto it = weights_.find(std::string_view(feature)); it != weights_.end()) margin += it->second;
  return static_cast<float>(1.0 / (1.0 + std::exp(-margin)));
}

}  // namespace corvanel::serve
