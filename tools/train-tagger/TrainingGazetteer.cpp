/*
 * Builds the gazetteers that training sees, one per fold, and marks the training tokens from them.
 * addTrainingNames must run first, since markListed picks a list by each sentence's fold number.
 */
#include "TrainingGazetteer.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/tagger/Annotate.h"
#include "text/tagger/TaggerModel.h"

namespace corvanel::tools {
namespace {

// Any type other than PER and LOC counts as an organization.
std::uint32_t trainedType(std::string_view type) {
  return type == "PER"   ? tagger::kTrainedPerson
         : type == "LOC" ? tagger::kTrainedPlace
                         : tagger::kTrainedOrganization;
}

}  // namespace

std::vector<GazetteerEntries> addTrainingNames(const std::vector<GoldSentence>& train,
                                               const std::vector<Prepared>& data, int folds,
                                               GazetteerEntries& listed) {
  // Copied before the loop adds to `listed`, so each fold starts from the lists as passed in.
  std::vector<GazetteerEntries> outside(static_cast<std::size_t>(folds), listed);
  for (std::size_t k = 0; k < train.size(); ++k) {
    const auto& s = train[k];
    for (const auto& n : namesOf(s.names)) {
      // `last` is inclusive: first 2 and last 3 give words 2 and 3.
      const std::vector<std::string_view> words(s.words.begin() + static_cast<std::ptrdiff_t>(n.first),
                                                s.words.begin() + static_cast<std::ptrdiff_t>(n.last + 1));
      listed.addTokens(words, trainedType(n.type));
      // With three folds, a name from fold 1 goes to outside[0] and outside[2].
      for (std::size_t f = 0; f < outside.size(); ++f)
        if (f != data[k].document) outside[f].addTokens(words, trainedType(n.type));
    }
  }
  return outside;
}

void markListed(std::vector<Prepared>& data, const std::vector<GazetteerEntries>& outside) {
  for (auto& p : data) {
    tagger::markListed(outside[p.document], p.tokens);
    tagger::describeSentence(p.tokens);
  }
}

}  // namespace corvanel::tools
