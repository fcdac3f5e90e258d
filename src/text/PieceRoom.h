// Room in a list that the tagger fills a piece of text at a time, shared by posTagger and the
// "pos" feature kind.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>

#include "text/tagger/Tagger.h"

namespace corvanel::pieces {

/// Makes room in `list` for the `spans` of the next piece; `added` items have come from the text
/// so far, of `total` bytes. The tagger hands its spans over a piece at a time, so the final count
/// is not known, and growing by doubling, as push_back does, would leave the list of a long text up
/// to half empty and hold it one and a half times over while it moves. Instead the room is made
/// for the rest of the text at the rate of the items so far, an eighth more for the rate to vary: a
/// text of one piece, such as a sentence, gets its list in one allocation, and a long English text
/// moves its list a few times early on and ends nearly full. The rate of a first stretch says
/// little, so until then the list at most doubles; and it always grows by an eighth at least, so
/// that however the rate changes, the moves stay linear in the count.
template <typename List>
void makeRoom(List& list, std::span<const tagger::TaggedSpan> spans, std::size_t added, std::size_t total) {
  constexpr std::size_t kSample = 4096;  // bytes of text before the rate is trusted
  const std::size_t needed = list.size() + spans.size();
  if (needed <= list.capacity()) return;
  const std::size_t done = spans.back().end;
  const double rest = static_cast<double>(added + spans.size()) * static_cast<double>(total - done) /
                      static_cast<double>(done);
  std::size_t room = needed + std::max(needed / 8, static_cast<std::size_t>(rest * 1.125));
  if (done < kSample) room = std::min(room, 2 * needed);
  list.reserve(room);
}

}  // namespace corvanel::pieces
