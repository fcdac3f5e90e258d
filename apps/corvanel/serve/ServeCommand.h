// The `serve` verb of the command-line tool: the sentiment service with its built-in models.
#pragma once

#include <CLI/CLI.hpp>

namespace corvanel::serve {

/// Adds `serve` to the tool's command line:
///
///     CLI::App app{"corvanel"};
///     corvanel::serve::addServeCommand(app);
///     CLI11_PARSE(app, argc, argv);
///
///     corvanel serve [--listen HOST:PORT] [--model DOMAIN/CLASSIFIER=FILE]... [--threads N]
///                    [--timeout SECONDS] [--log]
///
/// It serves until SIGINT or SIGTERM, then lets in-flight requests finish and exits 0. A failure
/// to start (a port already taken, a model file that cannot be read) is one line on standard
/// error and exit status 1.
void addServeCommand(CLI::App& app);

}  // namespace corvanel::serve
