#include "Lines.h"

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
  const InputText text = readInput(input);
  const std::vector<std::string_view> lines = splitLines(text.bytes);
  Progress progress(std::string(what), lines.size(), "lines", progressWanted(quiet));
  const std::span<const std::string_view> all(lines);
  for (std::size_t begin = 0; begin < lines.size(); begin += kBatch) {
    const std::size_t size = std::min(kBatch, lines.size() - begin);
    output.write(answer(all.subspan(begin, size)));
    progress.advance(size);
  }
  progress.finish();
}

}  // namespace corvanel::cli
