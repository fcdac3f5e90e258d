// corvanel: train, test and use text classifiers from the command line.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "Failure.h"
#include "Options.h"
#include "ServeCommand.h"
#include "Verbs.h"

namespace {

constexpr int kFailure = 1;
constexpr int kUsage = 2;

// The one line of a usage error, with where to find help.
int usageError(const CLI::App& app, std::string_view what) {
  std::string help = "corvanel --help";
  for (const CLI::App* verb : app.get_subcommands()) help = "corvanel " + verb->get_name() + " --help";
  std::fprintf(stderr, "corvanel: %.*s (see '%s')\n", static_cast<int>(what.size()), what.data(),
               help.c_str());
  return kUsage;
}

// The verb named on the command line, if it is not one of the tool's: CLI11 would call it an
// unexpected argument.
std::string unknownVerb(const CLI::App& app, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with('-')) continue;
    const auto verbs = app.get_subcommands([](const CLI::App*) { return true; });
    const bool known = std::any_of(verbs.begin(), verbs.end(), [&](const CLI::App* verb) {
      return verb->check_name(std::string(argument));
    });
    return known ? std::string() : std::string(argument);
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvanel::cli;
  CLI::App app("Train, test and use classifiers of English text.", "corvanel");
  GlobalOptions global;
  app.set_version_flag("--version", "corvanel " CORVANEL_TOOL_VERSION);
  constexpr const char* kQuietHelp = "Draw no progress bar and print no summary on standard error";
  app.add_flag("-q,--quiet", global.quiet, kQuietHelp);
  app.require_subcommand(1);
  app.footer(
      examples({"corvanel train reviews.txt -o reviews.model", "corvanel test reviews.model held-out.txt",
                "corvanel predict reviews.model new.txt --prob -k 2", "corvanel serve --log"}) +
      "\nLabelled lines are fastText's (__label__pos __label__funny text...) or LABEL<TAB>TEXT.\n"
      "INPUT absent or -: standard input. 'corvanel VERB --help' tells more about each verb.\n"
      "Exit status: 0 success, 1 failure, 2 usage error.\n");

  addTrainVerb(app, global);
  addTestVerb(app, global);
  addCrossValidateVerb(app, global);
  addPredictVerb(app, global);
  addExplainVerb(app, global);
  addMergeVerb(app, global);
  addInfoVerb(app, global);
  addTagVerb(app, global);
  addFeaturesVerb(app, global);
  corvanel::serve::addServeCommand(app);
  // --quiet may come after the verb too.
  for (CLI::App* verb : app.get_subcommands([](const CLI::App*) { return true; }))
    if (!verb->get_option_no_throw("--quiet")) verb->add_flag("-q,--quiet", global.quiet, kQuietHelp);

  try {
    if (const std::string verb = unknownVerb(app, argc, argv); !verb.empty())
      return usageError(app, "unknown verb '" + verb + "'");
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    return app.exit(done);
  } catch (const CLI::RuntimeError& failure) {
    return failure.get_exit_code();  // the verb has said why on standard error
  } catch (const CLI::ParseError& error) {
    // CLI11 checks for missing options before it reports unknown ones; the unknown one is
    // what was mistyped.
    for (const CLI::App* verb : app.get_subcommands())
      if (const auto extra = verb->remaining(); !extra.empty())
        return usageError(app, "unknown option or extra argument '" + extra.front() + "'");
    return usageError(app, error.what());
  } catch (const Failure& failure) {
    std::fprintf(stderr, "corvanel: %s\n", failure.what());
    return kFailure;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "corvanel: out of memory\n");
    return kFailure;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "corvanel: %s\n", error.what());
    return kFailure;
  }
  return 0;
}
