#include "text/tagger/Tokenizer.h"

#include <limits>

#include "text/tagger/TokenizerAbbreviations.h"
#include "text/tagger/TokenizerClitics.h"
#include "text/tagger/TokenizerPunctuation.h"
#include "text/tagger/TokenizerText.h"
#include "text/tagger/TokenizerWholeItems.h"
#include "text/tagger/TokenizerWordScan.h"
#include "text/tagger/TokenizerWords.h"

namespace corvanel::tagger {
namespace {

using namespace tokenizer;

// Cuts a text chunk by chunk of non-space characters, a token or a few at a time, by the rules of
// the Tokenizer*.h units.
class Cutter {
 public:
  Cutter(std::string_view text, std::vector<Token>& tokens) : text_(text), tokens_(tokens) {}

  // Cuts the whole text into `tokens`; whenever `batch` tokens or more are waiting there, `flush`
  // takes them. The rules read the whole text whatever the batch, so every batch size gives the
  // same tokens.
  template <typename Flush>
  void run(std::size_t batch, Flush&& flush) {
    std::size_t i = 0;
    while (i < text_.size()) {
      const Glyph g = text_.glyphAt(i);
      if (g.kind == Kind::Space) {
        i += g.size;
        continue;
      }
      const std::size_t end = chunkEnd(i);
      for (std::size_t p = i; p < end;) {
        p = cutAt(p, i, end);
        if (tokens_.size() >= batch) flush();
      }
      i = end;
    }
  }

 private:
  // Where the chunk of non-space text at i ends; notes whether it holds an @.
  std::size_t chunkEnd(std::size_t i) {
    bool at = false;
    while (i < text_.size()) {
      const Glyph g = text_.glyphAt(i);
      if (g.kind == Kind::Space) break;
      at = at || text_[i] == '@';
      i += g.size;
    }
    chunkHasAt_ = at;
    return i;
  }

  // Cuts the token or tokens that start at p, inside the chunk of non-space text [chunkBegin, end),
  // and returns where the next one starts. Called once a token from the loop of run(), into which
  // the compiler would not always fold it.
  [[gnu::always_inline]] std::size_t cutAt(std::size_t p, std::size_t chunkBegin, std::size_t end) {
    const Glyph g = text_.glyphAt(p);
    if (isAlnum(g.kind)) {
      if (const std::size_t u = urlEnd(text_, p, end)) return emit(p, u);
      if (chunkHasAt_)
        if (const std::size_t m = emailEnd(text_, p, end)) return emit(p, m);
      return cutWord(p, end);
    }
    if (const std::size_t e = emoticonEnd(text_, p, end)) return emit(p, e);
    return emit(p, punctuationEnd(text_, p, chunkBegin, end, g));
  }

  std::size_t emit(std::size_t begin, std::size_t end) {
    if (begin < end) tokens_.push_back({begin, end});
    return end;
  }

  // Emits [begin, at) and [at, end).
  std::size_t emitCut(std::size_t begin, std::size_t at, std::size_t end) {
    emit(begin, at);
    return emit(at, end);
  }

  std::size_t cutWord(std::size_t p, std::size_t end) {
    if (text_.byteAt(p + 1, end) == '/')
      if (const std::size_t s = slashAbbreviationEnd(text_, p, end)) return emit(p, s);
    const Core core = scanCore(text_, p, end);
    const std::size_t q = core.end;
    if (core.keepsDot) return emit(p, q);
    if (kCutsFileName.contains(text_.byteAt(q, end)))
      if (const std::size_t f = fileNames_.nameEnd(text_, p, end)) return emit(p, f);
    if (const auto clitic = cliticStart(text_, p, core)) return cutClitic(p, *clitic, core);
    if (core.plainLetters)
      if (const std::size_t cut = cutPlainWord(p, q, end)) return cut;
    if (text_.byteAt(q, end) == '.' && keepsAbbreviationDot(text_, p, end, core)) return emit(p, q + 1);
    return emit(p, q);
  }

  // Cuts the word at p from its clitic, which starts at `clitic`: "it|'s", "I|'m|a".
  std::size_t cutClitic(std::size_t p, std::size_t clitic, const Core& core) {
    emit(p, clitic);
    const std::size_t tail = core.apostrophe + core.apostropheSize;
    if (isCliticMa(text_, tail, core.end)) return emitCut(clitic, tail + 1, core.end);
    return emit(clitic, core.end);
  }

  // Cuts a word of letters alone, [p, q), when a special case says so, and returns where the next
  // token starts; 0 when none does.
  std::size_t cutPlainWord(std::size_t p, std::size_t q, std::size_t end) {
    if (const Fused* f = fusedWord(text_.slice(p, q))) {
      if (f->secondCut == 0) return emitCut(p, p + f->cut, q);
      emit(p, p + f->cut);
      return emitCut(p + f->cut, p + f->secondCut, q);
    }
    if (text_.byteAt(q, end) == '!' && text_.slice(p, q) == kExclaimedName) return emit(p, q + 1);
    if (itsStandsForItIs(text_, p, q, end)) return emitCut(p, p + 2, q);
    return 0;
  }

  CutText text_;
  std::vector<Token>& tokens_;
  FileNames fileNames_;
  bool chunkHasAt_ = false;  // whether the chunk being cut could hold an e-mail address
};

}  // namespace

std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  tokens.reserve(text.size() / 4 + 4);  // English runs at about one token in five bytes
  Cutter(text, tokens).run(std::numeric_limits<std::size_t>::max(), [] {});
  return tokens;
}

void tokenize(std::string_view text, const TokenSink& take) {
  // Large enough that handing over costs nothing; with the most that one cut adds ("I'ma" is
  // I|'m|a), the batch fits in 1 kB, a block that the allocator keeps at hand.
  constexpr std::size_t kMostAtOnce = 3;
  constexpr std::size_t kBatch = 64 - kMostAtOnce;
  std::vector<Token> tokens;
  tokens.reserve(kBatch + kMostAtOnce);
  Cutter(text, tokens).run(kBatch, [&] {
    take(tokens);
    tokens.clear();
  });
  if (!tokens.empty()) take(tokens);
}

}  // namespace corvanel::tagger
