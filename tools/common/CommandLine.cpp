#include "CommandLine.h"

namespace corvanel::tools {

std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
    return std::nullopt;
  } catch (const CLI::ParseError& e) {
    // CLI11 has an exit code per kind of error; the tools keep one for all of them, which the
    // scripts that call them test.
    return app.exit(e) == 0 ? 0 : kUsageError;
  }
}

}  // namespace corvanel::tools
