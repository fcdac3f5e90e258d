// The training data's own names in the gazetteer, and the gazetteer's marks on the training
// tokens.
#pragma once

#include <vector>

#include "../common/Corpus.h"
#include "Gazetteer.h"
#include "TrainingData.h"

namespace corvanel::tools {

/// Adds the names of `train` to `listed`. Returns, for each of `folds` folds, the lists as they
/// were with only the names of the documents in other folds added: what a training sentence of
/// that fold may see, as new text sees none of its own. `data` holds the sentences' folds.
std::vector<GazetteerEntries> addTrainingNames(const std::vector<GoldSentence>& train,
                                               const std::vector<Prepared>& data, int folds,
                                               GazetteerEntries& listed);

/// Marks each sentence's tokens with the runs that its fold's lists (`outside`) hold, then
/// describes the sentence as a whole, as the tagger does at run time.
void markListed(std::vector<Prepared>& data, const std::vector<GazetteerEntries>& outside);

}  // namespace corvanel::tools
