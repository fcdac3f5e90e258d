/*
 * Feeds input lines to a callback and writes what it returns, in input order. Typed input goes one
 * line at a time; the rest is read in blocks and cut into batches. Committing the output is left
 * to the caller.
 */
#include "Lines.h"

#include <algorithm>
#include <iostream>
#include <vector>

#include "Input.h"
#include "Progress.h"

namespace corvanel::cli {
namespace {

constexpr std::size_t kBatch = 8192;

void answerTyped(Output& output,
                 const std::function<std::string(std::span<const std::string_view>)>& answer) {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string_view view = line;
    output.write(answer(std::span(&view, 1)));
    // Without this an answer could wait in stdout's buffer while the next line is typed.
    output.flush();
  }
}

}  // namespace

void answerLines(const std::string& input, Output& output, bool quiet, std::string_view what,
                 const std::function<std::string(std::span<const std::string_view>)>& answer) {
  if (isInteractive(input)) {
    answerTyped(output, answer);
    return;
  }
  LineReader reader(input);
  Progress progress(std::string(what), Progress::Bytes{reader.size()}, "lines", progressWanted(quiet));
  LineBlock block;
  while (reader.next(block)) {
    const std::span<const std::string_view> lines(block.lines);
    // A block of 20000 lines goes out as batches of 8192, 8192 and 3616.
    for (std::size_t begin = 0; begin < lines.size(); begin += kBatch) {
      const std::size_t size = std::min(kBatch, lines.size() - begin);
      output.write(answer(lines.subspan(begin, size)));
      progress.advance(size);
    }
    // Bytes are known only for the whole block, so they are added once, after its batches.
    progress.advance(0, block.bytes);
  }
  progress.finish();
}

}  // namespace corvanel::cli
