// Names across a whole text: how each later mention comes to be named, which decides the map its
// confidence is read from.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "text/tagger/Features.h"
#include "text/tagger/LabelRules.h"
#include "text/tagger/TextNames.h"

namespace {

using corvanel::tagger::describe;
using corvanel::tagger::LabelRules;
using corvanel::tagger::Mention;
using corvanel::tagger::NameSource;
using corvanel::tagger::TextNames;
using corvanel::tagger::TokenInfo;

constexpr std::array<std::string_view, 7> kLabelNames = {"O",     "B-PER", "I-PER", "B-LOC",
                                                         "I-LOC", "B-ORG", "I-ORG"};

std::vector<TokenInfo> tokensOf(const std::string& sentence) {
  std::vector<TokenInfo> tokens;
  std::istringstream words(sentence);
  for (std::string w; words >> w;) tokens.push_back(describe(w));
  return tokens;
}

TEST(TextNamesTest, ShortFormsAreToldFromMentionsSpeltAlike) {
  const LabelRules rules(kLabelNames);
  const auto person = static_cast<std::uint8_t>(rules.label("B-PER")),
             inside = static_cast<std::uint8_t>(rules.label("I-PER")),
             place = static_cast<std::uint8_t>(rules.label("B-LOC")),
             placeInside = static_cast<std::uint8_t>(rules.label("I-LOC")),
             organisation = static_cast<std::uint8_t>(rules.label("B-ORG"));
  TextNames names(rules);
  const auto first = tokensOf("Senator Mark Quarvelk met the Quarvelk Mining Corporation");
  names.remember(first, 1, 2, person, 0.6f, 40, NameSource::kFound);
  names.remember(first, 5, 7, organisation, 0.7f, 55, NameSource::kFound);

  struct Case {
    std::string later;
    std::size_t at;  // the mention's first token
    std::vector<std::uint8_t> labels;
    NameSource source;
    std::int32_t margin;
    std::uint8_t begin;  // the label the mention is given
  };
  const std::vector<Case> cases = {
      {"Mark Quarvelk left", 0, {0, 0, 0}, NameSource::kCarried, 40, person},
      {"MARK QUARVELK LEFT", 0, {0, 0, 0}, NameSource::kCarried, 40, person},       // in capitals
      {"then Quarvelk left", 1, {0, 0, 0}, NameSource::kShortened, 40, person},     // the family name
      {"then QMC struck", 1, {0, 0, 0}, NameSource::kShortened, 55, organisation},  // the initials
      // Found with another type, a mention takes the earlier name's, by the way it spells it.
      {"then QMC struck", 1, {0, place, 0}, NameSource::kShortened, 55, organisation},
      {"Mark Quarvelk left", 0, {place, placeInside, 0}, NameSource::kCarried, 40, person},
  };
  for (const Case& c : cases) {
    const auto tokens = tokensOf(c.later);
    auto labels = c.labels;
    std::vector<Mention> mentions(tokens.size());
    names.carry(tokens, labels, mentions);
    EXPECT_EQ(mentions[c.at].source, c.source) << c.later;
    EXPECT_EQ(mentions[c.at].margin, c.margin) << c.later;
    EXPECT_EQ(labels[c.at], c.begin) << c.later;
  }
  // A mention found with the type it had keeps its own margin.
  const auto again = tokensOf("Mark Quarvelk left");
  std::vector<std::uint8_t> labels = {person, inside, 0};
  std::vector<Mention> mentions(again.size());
  names.carry(again, labels, mentions);
  EXPECT_EQ(mentions[0].source, NameSource::kFound);
}

TEST(TextNamesTest, AShortFormStaysOneForItsLaterMentions) {
  const LabelRules rules(kLabelNames);
  const auto organisation = static_cast<std::uint8_t>(rules.label("B-ORG"));
  const auto full = tokensOf("the Quarvelk Mining Corporation"), acronym = tokensOf("then QMC struck"),
             later = tokensOf("QMC again");
  // The source that a later mention of "QMC" is given, once "QMC" was reported as named by `source`.
  const auto laterSource = [&](NameSource source) {
    TextNames names(rules);
    names.remember(full, 1, 3, organisation, 0.7f, 55, NameSource::kFound);
    names.remember(acronym, 1, 1, organisation, 0.8f, 55, source);
    std::vector<std::uint8_t> labels(later.size(), 0);
    std::vector<Mention> mentions(later.size());
    names.carry(later, labels, mentions);
    EXPECT_EQ(labels[0], organisation);
    return mentions[0].source;
  };
  EXPECT_EQ(laterSource(NameSource::kShortened), NameSource::kShortened);
  EXPECT_EQ(laterSource(NameSource::kFound), NameSource::kCarried);
}

}  // namespace
