// Trains the classifier on a few labelled sentences and prints both score tables for a new one.
#include <corvanel/corvanel.h>

#include <iostream>
#include <sstream>
#include <string>

namespace {

// Splits on whitespace alone, so case and punctuation stay in the tokens and a blank sentence
// gives an empty list.
corvanel::TokenList words(const std::string& sentence) {
  corvanel::TokenList tokens;
  std::istringstream in(sentence);
  for (std::string word; in >> word;) tokens.push_back(word);
  return tokens;
}

// Shows whatever the latest guess left in the table, in unspecified label order.
void print(const char* method, const corvanel::Bayes& bayes) {
  std::cout << method << ":\n";
  for (const auto& [label, score] : *bayes.probabilities())
    std::cout << "  " << label << "  " << score << '\n';
}

}  // namespace

int main() {
  corvanel::Bayes bayes;
  bayes.train(words("a wonderful moving film with great acting"), "pos");
  bayes.train(words("great fun and a wonderful cast"), "pos");
  bayes.train(words("a dull boring film with awful acting"), "neg");
  bayes.train(words("boring plot and an awful script"), "neg");

  const std::string sentence = "wonderful acting and great fun";
  std::cout << "scoring \"" << sentence << "\"\n";
  // Each label's total is 13 and the query's words count 7 under "pos", 2 under "neg": 26/14 ×
  // 7/14 ≈ 0.93 against 26/14 × 2/14 ≈ 0.27.
  bayes.guessNaiveBayes(words(sentence));
  print("naive Bayes", bayes);
  // Overwrites the scores under the same labels, so the naive Bayes ones must be printed first.
  bayes.guessRobinson(words(sentence));
  print("Robinson", bayes);
}
