// Reading a tool's command line with CLI11, with the exit statuses that every tool shares.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>

namespace corvanel::tools {

/// The exit status of a command line that cannot be read.
inline constexpr int kUsageError = 2;

/// Parses the command line into `app`'s options. Returns the status to exit with when the tool
/// stops there: 0 after --help (printed on standard output), kUsageError for a bad command line
/// (the reason on standard error); nullopt when the tool goes on.
std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv);

}  // namespace corvanel::tools
