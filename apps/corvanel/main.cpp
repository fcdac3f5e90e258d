// The command-line tool `corvanel`.
#include <CLI/CLI.hpp>

#include "ServeCommand.h"

int main(int argc, char** argv) {
  CLI::App app{"corvanel: classify English text"};
  app.set_version_flag("--version", "corvanel " CORVANEL_VERSION);
  app.require_subcommand(1);
  corvanel::serve::addServeCommand(app);
  CLI11_PARSE(app, argc, argv);
  return 0;
}
