// The command-line tool `corvanel`. Exit status: 0 success, 1 failure, 2 usage error.
#include <CLI/CLI.hpp>

#include "ServeCommand.h"

int main(int argc, char** argv) {
  CLI::App app{"corvanel: classify English text"};
  app.set_version_flag("--version", "corvanel " CORVANEL_VERSION);
  app.require_subcommand(1);
  corvanel::serve::addServeCommand(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::RuntimeError& failure) {
    return failure.get_exit_code();  // a verb that failed has said why
  } catch (const CLI::ParseError& error) {
    // --help and --version print and succeed; any other parse error is a usage error.
    return app.exit(error) == 0 ? 0 : 2;
  }
  return 0;
}
