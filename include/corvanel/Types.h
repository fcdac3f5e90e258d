// The small types that the library's classes share.
#pragma once

#include <corvanel/Export.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

/// An ordered sequence of strings; a string may repeat and the empty string may occur.
using TokenList = std::vector<std::string>;

/// Hashes any string-like key, so that tables keyed by std::string can be searched with a
/// std::string_view without building a string:
///
///     std::unordered_map<std::string, int, corvanel::StringHash, std::equal_to<>> table;
///     table.find(std::string_view("word"));
///
/// The hash is keyed at random once per process, so that no list of strings made in advance can
/// crowd a table; it is the same within a process and differs between processes (and so does
/// the iteration order of the tables that use it).
struct StringHash {
  using is_transparent = void;
  CORVANEL_API std::size_t operator()(std::string_view s) const noexcept;
};

}  // namespace corvanel
