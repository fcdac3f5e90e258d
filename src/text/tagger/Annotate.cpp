#include "text/tagger/Annotate.h"

#include "text/tagger/Decode.h"
#include "text/tagger/NameRules.h"

namespace corvanel::tagger {
namespace {

// The class "X", of what is no word of a known kind; -1 when the model has none.
int otherClassOf(const Model& model) {
  int other = -1;
  for (std::size_t c = 0; c < model.classCount(); ++c)
    if (model.className(c) == "X") other = static_cast<int>(c);
  return other;
}

// The rules after decoding, in order.
void applyRules(const Model& model, const LabelRules& rules, std::span<const TokenInfo> tokens,
                std::span<const std::size_t> unreadable, std::span<std::uint8_t> classes,
                std::span<std::uint8_t> labels) {
  splitJoinedPlaces(model.gazetteer, rules, tokens, labels);
  nameDefinedAcronyms(rules, tokens, labels);
  joinQuotedInvertedNames(rules, tokens, labels);
  if (!unreadable.empty()) settleUnreadable(rules, otherClassOf(model), unreadable, classes, labels);
}

// Asks for a word's stored rows ahead of the passes that read them: they lie all over the
// model's word rows, and fetched this early the reads of many tokens overlap.
void prefetch(const StoredRows& rows, std::size_t width) {
  constexpr std::size_t kLine = 64;
  if (rows.own)
    for (std::size_t at = 0; at < width * 4; at += kLine) __builtin_prefetch(rows.own + at);
  if (rows.around)
    for (std::size_t at = 0; at < 4 * width * 4; at += kLine) __builtin_prefetch(rows.around + at);
}

}  // namespace

LexiconEntry lookUp(const Lexicon& lexicon, TokenInfo& token, std::uint32_t* listed) {
  const LexiconEntry entry = lexicon.find(token.exact);
  token.classes = entry.classes;
  token.names = entry.names;
  const LexiconEntry lowered = lexicon.find(Lexicon::lowerKey(token.lower));
  token.lowerClasses = lowered.classes;
  token.nameShare = entry.nameShare;
  token.lowerNames = lowered.names;
  token.lowerNameShare = lowered.nameShare;
  if (listed) *listed = lowered.listed;
  if (entry.classes == 0)
    for (std::size_t n = 0; n < 4; ++n)
      if (token.stem[n] != 0) token.stemClasses[n] = lexicon.find(Lexicon::lowerKey(token.stem[n])).classes;
  return entry;
}

void annotate(const Model& model, const LabelRules& rules, std::span<TokenInfo> tokens,
              std::span<const std::size_t> unreadable, std::vector<std::uint8_t>& classes,
              std::vector<std::uint8_t>& labels, std::size_t beam, Margins* margins,
              AnnotateBuffers* buffers) {
  AnnotateBuffers local;
  AnnotateBuffers& b = buffers ? *buffers : local;
  // Each element of these is written below before it is read.
  b.fixed.resize(tokens.size());
  b.rows.resize(tokens.size());
  b.listed.resize(tokens.size());
  b.slots.resize(tokens.size());
  // Each step reads where the one before leads, in tables far larger than a cache: taken for all
  // tokens at once, step by step, the reads of a sentence overlap.
  for (const TokenInfo& token : tokens) {
    model.lexicon.prefetch(token.exact);
    model.lexicon.prefetch(Lexicon::lowerKey(token.lower));
  }
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const LexiconEntry entry = lookUp(model.lexicon, tokens[i], &b.listed[i]);
    b.slots[i] = entry.slot;
    model.words.prefetch(entry.slot);
    b.fixed[i] = static_cast<std::int8_t>(entry.fixed);
  }
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    b.rows[i] = model.words.find(b.slots[i]);
    prefetch(b.rows[i], model.words.width());
  }
  const OwnRows own{b.rows, model.words.width()};
  markListed(model.gazetteer, tokens, b.listed);
  describeSentence(tokens);
  b.outside.resize(tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) b.outside[i] = outsideNames(tokens[i]);
  const TagRows* tagRows = model.tagRows.empty() ? nullptr : &model.tagRows;
  decodePasses(tokens, model.passes, b.fixed, own, b.first, classes, margins ? &margins->classes : nullptr,
               tagRows, &b.passes);
  decodeNames<std::int32_t>(tokens, classes, model.names, rules, beam, labels, {}, own,
                            2 * model.classCount(), margins ? &margins->labels : nullptr, tagRows, &b.names,
                            b.outside);
  applyRules(model, rules, tokens, unreadable, classes, labels);
}

}  // namespace corvanel::tagger
