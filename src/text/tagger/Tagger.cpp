#include "text/tagger/Tagger.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <string>

#include "text/Unicode.h"
#include "text/tagger/Annotate.h"
#include "text/tagger/Decode.h"
#include "text/tagger/EmbeddedModel.h"
#include "text/tagger/Features.h"
#include "text/tagger/LabelRules.h"
#include "text/tagger/LexicalClasses.h"
#include "text/tagger/TaggerModel.h"
#include "text/tagger/TextNames.h"
#include "text/tagger/Tokenizer.h"

namespace corvanel::tagger {
namespace {

// The model with what tag() derives from it once: the reported string of each class and label.
struct Runtime {
  Model model;
  LabelRules rules;
  std::vector<std::string_view> classTags;  // per class; empty for punctuation
  std::vector<std::string_view> nameTags;   // per name label; empty for "O"
  std::vector<bool> begins;                 // per name label: starts a name ("B-")
};

std::vector<std::string_view> labelNames(const LinearModel& names) {
  std::vector<std::string_view> out;
  for (std::size_t c = 0; c < names.classCount(); ++c) out.push_back(names.className(c));
  return out;
}

std::optional<Runtime> load() {
  auto model = Model::parse(embeddedModel());
  if (!model || model->names.classCount() == 0 || model->names.className(0) != "O") return std::nullopt;
  const auto labels = labelNames(model->names);
  Runtime r{*model, LabelRules(labels), {}, {}, {}};
  for (std::size_t c = 0; c < model->classCount(); ++c)
    r.classTags.push_back(lexicalClassOf(model->className(c)));
  for (const auto label : labels) {
    r.nameTags.push_back(label.size() > 2 ? nameTagOf(label.substr(2)) : std::string_view{});
    r.begins.push_back(label.starts_with("B-"));
  }
  return r;
}

// Loaded on first use; a function-local static is initialised once, even under concurrent calls.
const std::optional<Runtime>& runtime() {
  static const std::optional<Runtime> kRuntime = load();
  return kRuntime;
}

// A token made only of sentence-final marks ends a sentence; the model was trained sentence by
// sentence, and cutting there keeps pieces small.
// It is asked of every token, and the first byte answers for nearly all of them.
bool endsSentence(std::string_view text, const Token& token) {
  const char first = text[token.begin];
  if (first != '.' && first != '!' && first != '?') return false;
  return textOf(text, token).find_first_not_of(".!?") == std::string_view::npos;
}

// Longest piece tagged at once when a text has no sentence ends.
constexpr std::size_t kMaxPiece = 512;

// The tokenizer keeps a run of bytes that are not UTF-8 whole, and only such a token starts with one.
bool isBadBytes(std::string_view text, const Token& token) {
  return static_cast<unsigned char>(text[token.begin]) >= 0x80 &&
         unicode::decodeAt(text, token.begin).value == unicode::kBadByte;
}

// What the model reads of each token of a piece, and which tokens are runs of bad bytes.
void describePiece(std::string_view text, std::span<const Token> tokens, std::vector<TokenInfo>& infos,
                   std::vector<std::size_t>& unreadable) {
  infos.reserve(tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    infos.push_back(describe(textOf(text, tokens[i])));
    if (isBadBytes(text, tokens[i])) unreadable.push_back(i);
  }
}

// What is left out is decided by character, not by the model: a token made only of punctuation
// (P*) is not reported, whatever class the model gave it ("»" would be a verb); any other token
// is, symbols (S*) included, and one the model took for punctuation ("<", "|") is "OtherWord".
bool reported(std::string_view text, const Token& token) {
  return !unicode::isOnlyPunctuation(textOf(text, token));
}

// What annotate() decided of a piece, and how sure it was.
struct Decisions {
  std::vector<std::uint8_t> classes, labels;
  Margins margins;
  std::vector<std::size_t> unreadable;  // ascending
  std::vector<Mention> mentions;        // per token: how the name it begins came to be named
};

// The confidence of a token's class: calibrated from its margin; certain for a run of bad bytes,
// which is "OtherWord" by rule; and the least there is for a token reported as "OtherWord" because
// the model took it for punctuation, which the model did not choose.
float classConfidence(const Runtime& r, const Decisions& d, std::size_t i, bool chosenByModel) {
  if (std::binary_search(d.unreadable.begin(), d.unreadable.end(), i)) return 1.0f;
  const std::int32_t margin = chosenByModel ? d.margins.classes[i] : INT32_MIN;
  return r.model.calibration.classConfidence(margin, margin == kFixedMargin);
}

// The margin that the confidence of the name over tokens [first, last] is read from: that of the
// earlier mention it was carried from, or else its least sure label's.
std::int32_t nameMargin(const Decisions& d, std::size_t first, std::size_t last) {
  if (d.mentions[first].source != NameSource::kFound) return d.mentions[first].margin;
  const auto margins = std::span(d.margins.labels).subspan(first, last + 1 - first);
  return *std::min_element(margins.begin(), margins.end());
}

// Appends the spans of a piece: each name joined into one, every other token with its class.
// Names are remembered for the rest of the text as they are reported.
void reportSpans(const Runtime& r, std::string_view text, std::span<const Token> tokens,
                 std::span<const TokenInfo> infos, const Decisions& d, TextNames& names,
                 std::vector<TaggedSpan>& out) {
  for (std::size_t i = 0; i < tokens.size();) {
    const std::string_view name = r.nameTags[d.labels[i]];
    if (name.empty()) {
      if (reported(text, tokens[i])) {
        const std::string_view tag = r.classTags[d.classes[i]];
        out.push_back({tokens[i].begin, tokens[i].end, tag.empty() ? kOtherWord : tag,
                       classConfidence(r, d, i, !tag.empty())});
      }
      ++i;
      continue;
    }
    // A name runs over the labels that continue it: same type, not a new start.
    std::size_t last = i;
    while (last + 1 < tokens.size() && !r.begins[d.labels[last + 1]] &&
           r.nameTags[d.labels[last + 1]] == name)
      ++last;
    const auto words = tokens.subspan(i, last + 1 - i);
    if (std::any_of(words.begin(), words.end(), [&](const Token& t) { return reported(text, t); })) {
      const std::int32_t margin = nameMargin(d, i, last);
      const float confidence =
          r.model.calibration.nameConfidence(margin, static_cast<std::size_t>(d.mentions[i].source));
      out.push_back({tokens[i].begin, tokens[last].end, name, confidence});
      names.remember(infos, i, last, d.labels[i], confidence, margin, d.mentions[i].source);
    }
    i = last + 1;
  }
}

// What tagging a piece needs beside its tokens: kept by each thread from call to call, so that
// its buffers are allocated once a thread rather than once a sentence. Each piece overwrites what
// it reads, so nothing kept changes a result; a piece has at most kMaxPiece tokens, which bounds
// what a thread keeps.
struct Scratch {
  std::vector<Token> piece;
  std::vector<TokenInfo> infos;
  Decisions decisions;
  AnnotateBuffers buffers;
  bool busy = false;  // a call of this thread is using it
};

// Whether the calling thread's kept scratch has been destroyed, as the thread ends. A flag
// without a destructor stays readable to the thread's last destructor, which may tag too.
thread_local bool scratchGone = false;

// The scratch that a thread keeps, which marks itself gone when the thread ends.
struct KeptScratch {
  Scratch scratch;
  KeptScratch() = default;
  KeptScratch(const KeptScratch&) = delete;
  KeptScratch& operator=(const KeptScratch&) = delete;
  ~KeptScratch() { scratchGone = true; }
};

// Lends the calling thread's scratch to one call, or a scratch of the call's own when a call of
// the same thread already uses it (a sink that tags another text as it takes spans) or when the
// thread's is gone (a destructor that tags as the thread ends).
class Lease {
 public:
  Lease() {
    Scratch* kept = nullptr;
    if (!scratchGone) {
      thread_local KeptScratch threadScratch;
      kept = &threadScratch.scratch;
    }
    if (kept && !kept->busy) {
      scratch_ = kept;
    } else {
      own_ = std::make_unique<Scratch>();
      scratch_ = own_.get();
    }
    scratch_->busy = true;
  }
  ~Lease() { scratch_->busy = false; }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  Scratch& operator*() const { return *scratch_; }

 private:
  std::unique_ptr<Scratch> own_;
  Scratch* scratch_ = nullptr;
};

void tagPiece(const Runtime& r, std::string_view text, std::span<const Token> tokens, TextNames& names,
              Scratch& scratch, std::vector<TaggedSpan>& out) {
  std::vector<TokenInfo>& infos = scratch.infos;
  Decisions& d = scratch.decisions;
  infos.clear();
  d.unreadable.clear();
  describePiece(text, tokens, infos, d.unreadable);
  annotate(r.model, r.rules, infos, d.unreadable, d.classes, d.labels, kNameBeam, &d.margins,
           &scratch.buffers);
  d.mentions.assign(tokens.size(), Mention{});
  names.carry(infos, d.labels, d.mentions);
  reportSpans(r, text, tokens, infos, d, names, out);
}

// Gathers tokens into pieces, each ended by a sentence end or its length, and tags each piece as
// soon as it is whole, appending its spans to `out` and handing `out` to `took`; only one piece of
// tokens is held at a time.
template <typename Took>
class Pieces {
 public:
  Pieces(const Runtime& r, std::string_view text, std::vector<TaggedSpan>& out, Took& took)
      : r_(r),
        text_(text),
        out_(out),
        took_(took),
        names_(r.rules),
        scratch_(*lease_),
        piece_(scratch_.piece) {
    piece_.clear();      // a call that threw may have left tokens
    piece_.reserve(64);  // most sentences are shorter
  }

  // Adds tokens whose offsets count from `offset` in the text.
  void add(std::span<const Token> tokens, std::size_t offset) {
    for (const Token& t : tokens) {
      piece_.push_back({t.begin + offset, t.end + offset});
      if (piece_.size() >= kMaxPiece || endsSentence(text_, piece_.back())) finish();
    }
  }

  // Tags the piece gathered so far, if any.
  void finish() {
    if (piece_.empty()) return;
    tagPiece(r_, text_, piece_, names_, scratch_, out_);
    piece_.clear();
    took_(out_);
  }

 private:
  const Runtime& r_;
  std::string_view text_;
  std::vector<TaggedSpan>& out_;
  Took& took_;
  TextNames names_;  // the names found so far in the text
  Lease lease_;
  Scratch& scratch_;
  std::vector<Token>& piece_;
};

// Tags `text` into `out` piece by piece, calling took(out) after each piece.
template <typename Took>
void tagPieces(const Runtime& r, std::string_view text, std::vector<TaggedSpan>& out, Took&& took) {
  Pieces<Took> pieces(r, text, out, took);
  // Line by line: a line break ends a sentence too. The tokenizer sees the whole line, as some of
  // its rules look past the spaces after a word ("its a", "etc." at the end of a line), and hands
  // its tokens over as it goes, so a line without breaks never holds all its tokens at once.
  for (std::size_t lineStart = 0; lineStart < text.size();) {
    const std::size_t lineEnd = std::min(text.find('\n', lineStart), text.size());
    tokenize(text.substr(lineStart, lineEnd - lineStart),
             [&](std::span<const Token> tokens) { pieces.add(tokens, lineStart); });
    pieces.finish();
    lineStart = lineEnd + 1;
  }
}

}  // namespace

bool modelLoaded() { return runtime().has_value(); }

std::vector<TaggedSpan> tag(std::string_view text) {
  std::vector<TaggedSpan> out;
  out.reserve(expectedSpans(text.size()));
  if (const auto& r = runtime()) tagPieces(*r, text, out, [](std::vector<TaggedSpan>&) {});
  trimExpected(out);
  return out;
}

void tag(std::string_view text, const SpanSink& take) {
  const auto& r = runtime();
  if (!r) return;
  std::vector<TaggedSpan> spans;
  spans.reserve(32);  // most sentences have fewer words
  tagPieces(*r, text, spans, [&](std::vector<TaggedSpan>& piece) {
    take(piece);
    piece.clear();
  });
}

}  // namespace corvanel::tagger
