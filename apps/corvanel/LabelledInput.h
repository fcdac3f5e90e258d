// Labelled lines: fastText's "__label__pos __label__funny text..." or "label<TAB>text".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Input.h"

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

/// Reads the labelled lines of INPUT a block at a time, as parseLabelled reads them whole: the
/// same documents, line numbers and messages, with memory the size of a block.
///
///     LabelledReader reader(path, Format::Auto);   // throws Failure "PATH: cannot read: why"
///     for (auto documents = reader.next(); !documents.empty(); documents = reader.next())
///       for (const LabelledDocument& document : documents) use(document);
class LabelledReader {
 public:
  explicit LabelledReader(const std::string& path, Format format,
                          std::size_t blockBytes = LineReader::kBlockBytes);

  /// The documents of the next block of lines that holds any, valid until the next call; empty
  /// at the end of the input. Throws Failure "NAME:LINE: what is wrong" as parseLabelled does.
  std::span<const LabelledDocument> next();

  const std::string& name() const { return lines_.name(); }
  /// The size of a regular file; 0 when not known ahead.
  std::uint64_t size() const { return lines_.size(); }
  /// The bytes of input the documents of the last next() took, blank lines included.
  std::size_t bytes() const { return bytes_; }

 private:
  LineReader lines_;
  LineBlock block_;
  Format format_;
  std::vector<LabelledDocument> documents_;
  std::size_t bytes_ = 0;
};

/// The text of a line that may begin with fastText labels, without them: what predict reads.
std::string_view withoutFastTextLabels(std::string_view line);

}  // namespace corvanel::cli
