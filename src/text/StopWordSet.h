// The one immutable stop word set that the text functions share.
#pragma once

#include <string_view>

namespace corvanel::stopwords {

/// Whether `piece` is one of the 174 stop words (exact comparison). Safe from any number of
/// threads: the set is built once, on first use, and never changed.
bool contains(std::string_view piece);

}  // namespace corvanel::stopwords
