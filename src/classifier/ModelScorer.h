// The three scores of a model over its bytes, token-major: each token of a document is looked up
// once, and its postings reach every label that holds it.
#pragma once

#include <corvanel/Model.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "classifier/ModelReader.h"

namespace corvanel {

class ModelScorer {
 public:
  // Computes the per-label constants of the three methods: O(labels).
  explicit ModelScorer(const ModelLayout& layout);

  // scores[l] = the score of label l (in the layout's order) for `tokens`. With `best` above 0,
  // only the labels that can be among the `best` highest need their exact score: Robinson's
  // score may give the others -infinity.
  void score(const TokenList& tokens, Method method, std::vector<float>& scores, std::size_t best = 0) const;
  // Each distinct token's weight for label `label`, heaviest first (Model::explain says how).
  std::vector<Contribution> explain(const TokenList& tokens, std::size_t label, Method method) const;
  // The number of slots a look-up of `token` reads.
  std::size_t probeLength(std::string_view token) const;

 private:
  // One document as the scores see it: its distinct tokens in the order of their first
  // occurrence, each with its occurrences and, when the model holds it, its record.
  struct Document {
    struct Token {
      std::string_view token;
      std::uint64_t occurrences;
      TokenRecord record;  // when known
      bool known;          // whether the model holds it
    };
    std::vector<Token> distinct;
    std::vector<std::uint64_t> slots;  // which tokens were seen: tag and index + 1
    std::uint64_t knownOccurrences = 0;
  };

  void read(const TokenList& tokens, Document& document) const;
  // A token the model holds, as the naive Bayes and multinomial scores read it: its postings.
  struct KnownToken {
    std::size_t postingsAt;
    std::uint64_t postings;
    std::uint64_t occurrences;
    TokenRecord record() const { return {{}, 0, postings, postingsAt}; }
  };
  std::size_t knownTokens(const TokenList& tokens, std::vector<KnownToken>& known,
                          std::vector<std::size_t>& seen) const;
  // Calls visit(i, known, record) for each token, in order: whether the model holds tokens[i],
  // and if so its record.
  template <class Visit>
  void lookUp(const TokenList& tokens, Visit&& visit) const;
  // The same, in a table of version 2 with entries of Width bytes, or of version 1 (Width 0).
  template <std::size_t Width, class Visit>
  void lookUpIn(const TokenList& tokens, Visit& visit) const;
  // Each thread's arrays, reused from call to call.
  struct Workspace;
  static Workspace& workspace();
  void naiveBayes(const TokenList& tokens, std::vector<float>& scores, Workspace& w) const;
  void naiveBayesTermByTerm(const Document& document, std::vector<float>& scores) const;
  // Robinson's work space, per thread.
  struct RobinsonWork {
    std::vector<float> f;  // per label
    std::vector<float> product;
    std::vector<float> complementProduct;
    std::vector<float> p;
    std::vector<float> q;
    TokenRecord record;                // of the token being scored
    std::vector<std::uint32_t> label;  // per holder of one token
    std::vector<std::uint32_t> narrowCount;
    std::vector<float> size;  // the holder's label's distinct tokens
    std::vector<float> holderF;
    std::size_t holders = 0;
    std::uint64_t overAll = 0;
    std::uint64_t countBits = 0;  // the holders' counts or-ed together
  };
  void robinson(const Document& document, std::vector<float>& scores, RobinsonWork& w,
                std::size_t best) const;
  void holdersOf(const Document::Token& token, RobinsonWork& work) const;
  void holderScores(RobinsonWork& work) const;
  void multinomial(const TokenList& tokens, std::vector<float>& scores, Workspace& w) const;
  float naiveExactSum(const Document& document, std::size_t label) const;
  // A distinct token's count under `label`; its counts summed over the labels, modulo 2^64; its
  // f score against `label`.
  std::int64_t countUnder(const Document::Token& token, std::size_t label) const;
  std::uint64_t overAll(const Document::Token& token) const;
  float robinsonF(const Document::Token& token, std::size_t label) const;
  float logLikelihood(std::int64_t count, std::size_t label) const;

  TokenTable table_;
  HashKey key_;
  std::size_t labels_;
  // Naive Bayes: N + 1 and pS per label.
  std::vector<float> denominator_;
  std::vector<float> pS_;
  bool anyZeroDenominator_ = false;
  // Robinson: T, each label's distinct tokens, and its a = trunc(T / 1) / N for a token it lacks.
  std::int32_t totalCount_;
  std::vector<std::int64_t> labelSize_;
  std::vector<float> labelSizeF_;
  std::vector<float> aAbsent_;
  // Multinomial: log P(label), log(total + |V|) per label, and the sum of the latter.
  std::vector<float> logPrior_;
  std::vector<float> logDenominator_;
  float logDenominatorSum_;
};

}  // namespace corvanel
