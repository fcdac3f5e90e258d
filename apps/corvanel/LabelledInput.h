// Labelled lines: fastText's "__label__pos __label__funny text..." or "label<TAB>text".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvanel::cli {

/// How labelled lines are written.
enum class Format {
  Auto,      // told apart by the first line that is not blank
  FastText,  // one or more leading "__label__NAME" words, then the text
  Tsv,       // the label, a tab, the text
};

/// One labelled line. The views point into the bytes that were parsed.
struct LabelledDocument {
  std::vector<std::string_view> labels;  // one or more, none empty
  std::string_view text;                 // not blank
  std::size_t line;                      // 1-based, for messages
};

/// The documents of `bytes`, read in `format`; blank lines and a leading UTF-8 byte-order mark
/// are skipped. Throws Failure
/// "NAME:LINE: what is wrong" for a line without a label or without text, and for a first line
/// whose format cannot be told apart.
std::vector<LabelledDocument> parseLabelled(std::string_view name, std::string_view bytes, Format format);

/// The text of a line that may begin with fastText labels, without them: what predict reads.
std::string_view withoutFastTextLabels(std::string_view line);

}  // namespace corvanel::cli
