// Reading INPUT: a file, or standard input for "-" or no name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

/// True when `path` names standard input and standard input is a terminal: someone types the
/// lines, so each one is answered as it comes.
bool isInteractive(std::string_view path);

/// The lines of `bytes`, cut at each line feed, without it and without a carriage return before
/// it; a final line without a line feed counts, an empty end after the last line feed does not.
std::vector<std::string_view> splitLines(std::string_view bytes);

}  // namespace corvanel::cli
