// Verbs that answer each line of INPUT with one line of output: predict, tag, features.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "Output.h"

namespace corvanel::cli {

/// Answers the text lines of `input` ("" or "-": standard input) in order, in batches: `answer`
/// gets a batch of lines (without their line feeds) and returns the output for all of them.
/// Standard input typed at a terminal is answered line by line, as each line comes; other input
/// is read a block at a time, with a progress bar over its lines named `what` unless `quiet`.
void answerLines(const std::string& input, Output& output, bool quiet, std::string_view what,
                 const std::function<std::string(std::span<const std::string_view>)>& answer);

}  // namespace corvanel::cli
