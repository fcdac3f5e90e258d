// The verbs of the corvanel tool: each function adds one verb, with its options, help and the
// work it runs, to the tool's CLI::App (declared in Verb.h; main.cpp includes the parser).
#pragma once

#include "Options.h"

namespace corvanel::cli {

void addTrainVerb(CLI::App& app, const GlobalOptions& global);
void addTestVerb(CLI::App& app, const GlobalOptions& global);
void addCrossValidateVerb(CLI::App& app, const GlobalOptions& global);
void addPredictVerb(CLI::App& app, const GlobalOptions& global);
void addExplainVerb(CLI::App& app, const GlobalOptions& global);
void addMergeVerb(CLI::App& app, const GlobalOptions& global);
void addInfoVerb(CLI::App& app, const GlobalOptions& global);
void addTagVerb(CLI::App& app, const GlobalOptions& global);
void addFeaturesVerb(CLI::App& app, const GlobalOptions& global);

}  // namespace corvanel::cli
