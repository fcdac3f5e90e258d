// What train-tagger is asked to do: the files it reads and writes and the settings of training.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "Gazetteer.h"

namespace corvanel::tools {

struct TrainOptions {
  std::string treebank, names, output, devTreebank, devNames;
  GazetteerSources gazetteer;
  int classEpochs = 10;
  int nameEpochs = 12;
  int folds = 5;
  int nameBeam = 3;
  int ensemble = 5;          ///< perceptrons averaged into the name model
  int classEnsemble = 8;     ///< perceptrons averaged into each final class pass
  int foldEnsemble = 3;      ///< perceptrons averaged into each fold's class passes
  int fixedCount = 10;       ///< occurrences from which a word may be fixed to one class
  double fixedShare = 0.99;  ///< the share of them that must be in that class
  int neighbourRows = 1500;  ///< most frequent training words that get neighbour rows
  double classPrune = 1.0;
  double namePrune = 1.2;
  std::uint64_t seed = 20261222;
  int calibrationParts = 10;         ///< parts the training documents are cut into for calibration
  int calibrationRuns = 9;           ///< parts held out in turn, each tagged by a model trained without it
  std::size_t classesPerKnot = 400;  ///< least decisions behind a knot of the class calibration
  std::size_t namesPerKnot = 60;     ///< the same for names
  /// How names are calibrated: "logistic" (a logistic curve of the margin) or "runs" (as the
  /// classes are, by runs of decisions made monotone).
  std::string nameCalibration = "runs";
  /// Whether the names carried from an earlier mention of a text get a map of their own, fitted
  /// to the held-out documents tagged as whole texts, rather than the earlier mention's confidence.
  bool carriedCalibration = false;
  /// Whether the names named by a short form of an earlier name (its initials, a person's family
  /// name) are read by the map of the names found at the earlier name's margin, as sure as it,
  /// rather than by a map of their own fitted to the held-out documents tagged as whole texts.
  bool shortenedAsEarlier = false;
  /// A folder that keeps the models trained for the calibration: each is read from there when
  /// it is there, else trained and written there. Empty: none kept.
  std::string calibrationModels;
  /// Stop after the calibration, writing no model: its figures on the parts held out compare one
  /// way of calibrating with another in seconds when the models are kept.
  bool calibrateOnly = false;
};

/// Reads the command line into `options`. Returns the status to exit with when the program stops
/// there (after --help, or on a usage error); nullopt when it goes on.
std::optional<int> parseTrainOptions(int argc, char** argv, TrainOptions& options);

}  // namespace corvanel::tools
