// Reading INPUT: a file, or standard input for "-" or no name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Descriptor.h"

namespace corvanel::cli {

/// The whole of an input and the name to give it in messages.
struct InputText {
  std::string name;   // the path, or "(standard input)"
  std::string bytes;  // as read: no decoding, so bytes that are not UTF-8 stay as they are
};

/// True for "" and "-", which name standard input.
bool isStandardInput(std::string_view path);

/// Reads all of `path` (standard input for "" or "-"). Throws Failure "PATH: cannot read: why".
InputText readInput(const std::string& path);

/// The whole lines of one block of input: views into the reader's buffer, valid until the
/// reader's next call.
struct LineBlock {
  std::vector<std::string_view> lines;  // as splitLines cuts them
  std::size_t firstLine = 1;            // the 1-based number of lines[0], for messages
  std::size_t bytes = 0;                // the bytes of input the lines took, line feeds included
};

/// Reads INPUT a block at a time and hands on its whole lines, so that memory stays the size of
/// a block (and of the longest line) however long the input is. A line cut by the end of a block
/// is carried over to the next; the lines and their numbers are those splitLines gives for the
/// whole input.
///
///     LineReader reader(path);   // throws Failure "PATH: cannot read: why"
///     LineBlock block;
///     while (reader.next(block))
///       for (std::size_t i = 0; i < block.lines.size(); ++i) use(block.firstLine + i, block.lines[i]);
class LineReader {
 public:
  static constexpr std::size_t kBlockBytes = 1 << 20;

  /// Opens `path` (standard input for "" or "-"); `blockBytes` is the size of a read.
  explicit LineReader(const std::string& path, std::size_t blockBytes = kBlockBytes);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  /// The path, or "(standard input)".
  const std::string& name() const { return name_; }
  /// The size of a regular file; 0 for a pipe or a terminal, whose size is not known ahead.
  std::uint64_t size() const { return size_; }

  /// Fills `block` with the next lines, at least one; false at the end of the input. Throws
  /// Failure "NAME: cannot read: why".
  bool next(LineBlock& block);

 private:
  void fill();

  std::string name_;
  Descriptor descriptor_;
  std::uint64_t size_ = 0;
  std::string buffer_;
  std::size_t begin_ = 0;  // the first byte not yet handed on
  std::size_t end_ = 0;    // the end of what was read
  bool atEnd_ = false;
  std::size_t nextLine_ = 1;
};

/// True when `path` names standard input and standard input is a terminal: someone types the
/// lines, so each one is answered as it comes.
bool isInteractive(std::string_view path);

/// The lines of `bytes`, cut at each line feed, without it and without a carriage return before
/// it; a final line without a line feed counts, an empty end after the last line feed does not.
std::vector<std::string_view> splitLines(std::string_view bytes);

}  // namespace corvanel::cli
