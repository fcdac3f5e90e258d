// A trained classifier as a host keeps and serves it: an immutable snapshot, shared by threads,
// stored as bytes.
#pragma once

#include <corvanel/Bayes.h>
#include <corvanel/Export.h>
#include <corvanel/Types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

/// How a Model scores a token list.
enum class Method {
  /// Bayes::guessNaiveBayes's score, bit for bit.
  NaiveBayes,
  /// Bayes::guessRobinson's score, bit for bit.
  Robinson,
  /// Multinomial naive Bayes: posterior probabilities that sum to 1.
  Multinomial,
};

/// A label and its score.
struct Prediction {
  std::string label;
  float score;
};

/// A token and how much it argues for a label (negative: against it).
struct Contribution {
  std::string token;
  float weight;
};

/// What a host stores beside the counts, e.g. the feature kinds a model was trained on.
using Metadata = std::map<std::string, std::string, std::less<>>;

/// Bytes that are not a model, or not a whole one: the message names what is wrong (truncated,
/// not a model, an unknown format version, a checksum mismatch, a section out of bounds, ...).
class CORVANEL_API ModelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ~ModelError() override;
};

/// An immutable snapshot of a trained Bayes, for serving:
///
///     corvanel::Bayes bayes;
///     bayes.train({"a", "wonderful", "film"}, "pos");
///     bayes.train({"a", "dull", "film"}, "neg");
///     const corvanel::Model model(bayes, {{"features", "tokens"}});
///     model.predict({"wonderful", "cast"});             // [{"pos", 0.67}]: the best label
///     model.score({"dull"}, corvanel::Method::Robinson);  // what bayes.guessRobinson writes
///
///     std::vector<std::byte> bytes = model.toBytes();   // store them anywhere
///     auto copy = corvanel::Model::fromBytes(bytes);    // checks everything, copies
///     auto mapped = corvanel::Model::view(bytes);       // reads in place: bytes must outlive it
///
/// Copies share one immutable store, so they are cheap, and every const member may run on any
/// number of threads at once. A document costs about its tokens plus the labels that hold them
/// (one look-up a token reaches its counts under every label; a repeat counts once), and one
/// pass over the labels; Robinson's score needs every (label, token) pair and costs their number.
///
/// The byte format (versioned, little-endian, checksummed) is described in docs/model-format.md.
/// Its token table hashes with a key of the model's own, drawn at random when the model is built
/// and written in the bytes, so that no list of words made in advance can crowd it; a model
/// read back uses its own key. For files that are equal byte for byte across runs (training on
/// several threads, say), pass a hash seed: the same counts, metadata and seed always give the
/// same bytes, whatever order the classifier was trained or merged in. Keep such a seed from
/// whoever supplies the training text.
///
/// The library opens no file: bytes in, bytes out. These operations may throw ModelError (bad
/// bytes) and std::bad_alloc; Bayes's own operations never throw.
class CORVANEL_API Model {
 public:
  /// A snapshot of `trained`'s counts, with a hash key drawn at random. The labels are those of
  /// `trainFrequencies`, with their train() calls; the vocabulary is every string of the label
  /// sets and of `allFrequencies`. Null members count as empty.
  explicit Model(const Bayes& trained, Metadata metadata = {});
  /// The same snapshot with a hash key derived from `hashSeed`, for reproducible bytes.
  Model(const Bayes& trained, Metadata metadata, std::uint64_t hashSeed);

  /// Reads a model from a copy of `bytes`, after checking all of them: the checksums and every
  /// table. Throws ModelError naming what is wrong.
  static Model fromBytes(std::span<const std::byte> bytes);
  /// Reads a model in place: `bytes` must stay alive and unchanged while the model or a copy of
  /// it lives (a memory-mapped file, say). Checks the header, its checksum and the bounds of
  /// every section, the labels and the metadata: its cost does not grow with the vocabulary.
  /// The token records are bounds-checked as they are read; one found corrupt makes the scoring
  /// call throw ModelError. Call verify() first to check everything.
  static Model view(std::span<const std::byte> bytes);
  /// Checks `bytes` as fromBytes does, without reading a model; throws ModelError.
  static void verify(std::span<const std::byte> bytes);

  /// The model's bytes: what fromBytes and view read back.
  std::vector<std::byte> toBytes() const;
  /// A trainer with the same counts (label sets, allFrequencies, train() calls per label), to
  /// train further.
  Bayes toBayes() const;

  /// The labels, in byte order.
  const std::vector<std::string>& labels() const;
  /// What the bytes carry beside the counts.
  const Metadata& metadata() const;
  /// The number of distinct tokens the model holds, |V|.
  std::size_t vocabularySize() const;

  /// Every label's score for `tokens`:
  /// - NaiveBayes and Robinson: what Bayes::guessNaiveBayes and guessRobinson write under each
  ///   label for the same counts and tokens, bit for bit;
  /// - Multinomial: log P(label) + Σ over the occurrences of known tokens of
  ///   log((count(token, label) + 1) / (total(label) + |V|)), P(label) the label's share of the
  ///   train() calls (a label with none recorded counts as one), turned into posterior
  ///   probabilities that sum to 1. Tokens outside the vocabulary are skipped.
  ScoreTable score(const TokenList& tokens, Method method = Method::Multinomial) const;
  /// The `k` best labels, best first; ties go to the label that sorts first, NaN scores last. An
  /// empty model predicts nothing.
  std::vector<Prediction> predict(const TokenList& tokens, std::size_t k = 1,
                                  Method method = Method::Multinomial) const;
  /// predict for each document, on `threads` threads (0: one a core); the same results as one
  /// thread gives, in the documents' order. The calling thread takes part; the others are worker
  /// threads that the library keeps from call to call, started when a call first asks for them
  /// and joined at exit. Calls made at once from several threads share these workers, so that a
  /// call may run on fewer threads than it asks while the others are busy. In a fork()ed child
  /// the first call starts workers of the child's own. An exception (ModelError from a view's
  /// corrupt record, say) stops the call and reaches the caller once every thread has left it.
  std::vector<std::vector<Prediction>> predictMany(std::span<const TokenList> documents, std::size_t k = 1,
                                                   Method method = Method::Multinomial,
                                                   unsigned threads = 0) const;
  /// How much each distinct token of `tokens` argues for `label`, heaviest first by absolute
  /// weight (ties in the tokens' order):
  /// - Multinomial: its occurrences × (log P(token | label) − the mean of log P(token | other)
  ///   over the other labels); tokens outside the vocabulary are skipped, and with one label
  ///   every weight is 0;
  /// - NaiveBayes: its term of the label's sum, count / (total + 1); the score is pS times the
  ///   sum of these terms;
  /// - Robinson: its f score − 0.5.
  /// Empty for a label the model does not hold.
  std::vector<Contribution> explain(const TokenList& tokens, std::string_view label,
                                    Method method = Method::Multinomial) const;

 private:
  struct Store;
  explicit Model(std::shared_ptr<const Store> store);
  // `owned` empty: a view of `bytes`.
  static std::shared_ptr<const Store> open(std::vector<std::byte> owned, std::span<const std::byte> bytes,
                                           bool verifyAll);
  friend struct ModelInternals;  // the probe-count hook of the tests, in src/classifier

  std::shared_ptr<const Store> store_;
};

}  // namespace corvanel
