// Which name label may follow which, and which labels begin and continue each type of name: what
// the name search and the rules after decoding know of the IOB2 labels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace corvanel::tagger {

/// Which name label may follow which: "I-X" only after "B-X" or "I-X". Label names are the
/// IOB2 ones ("O", "B-PER", "I-PER", ...); index [previous + 1][next], previous -1 at the start.
/// It also knows which labels begin and continue each type of name, which the rules after
/// decoding (NameRules.h) read.
class LabelRules {
 public:
  explicit LabelRules(std::span<const std::string_view> names);

  bool allowed(int previous, std::size_t next) const {
    return allowed_[static_cast<std::size_t>(previous + 1) * names_.size() + next];
  }
  /// The labels that may follow `previous` (-1 at the start), one bit each, "O" always among
  /// them; of the first kMaxLabels labels only.
  std::uint64_t allowedAfter(int previous) const { return after_[static_cast<std::size_t>(previous + 1)]; }
  /// The most labels that allowedAfter() tells of (the most a model's section holds).
  static constexpr std::size_t kMaxLabels = 64;
  /// The label "O", outside any name: a model's first.
  static constexpr std::size_t kOutside = 0;
  /// The label called `name` ("B-LOC"); -1 when the model has none.
  int label(std::string_view name) const;
  /// The labels that begin and continue a name of the type of `label`; -1 for "O".
  int beginOf(std::size_t label) const { return begins_[label]; }
  int insideOf(std::size_t label) const { return continues_[label]; }
  bool isInside(std::size_t label) const { return continues_[label] == static_cast<int>(label); }

 private:
  std::vector<std::string_view> names_;
  std::vector<bool> allowed_;
  std::vector<std::uint64_t> after_;  // per previous label + 1
  std::vector<int> begins_, continues_;
};

}  // namespace corvanel::tagger
