// What the sentiment service answers to one request: the routes, their answers and their errors.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ClassifierSet.h"

namespace corvanel::serve {

/// One answer: status, JSON body, and the methods allowed where the status is 405.
struct Answer {
  int status = 200;
  std::string body;
  std::string_view allow;
};

/// The routes of the service, over a fixed set of classifiers:
///
///     SentimentService service(builtInClassifiers());
///     service.answer("GET", "/api.cgi?string=great%20film&classifier=NaiveBayes&domain=movies");
///     // {200, R"({"label":"pos","probabilities":{"neg":0.1,"pos":0.9},"classifier":...})"}
///
/// - `/api.cgi?string=S&classifier=C&domain=D`: the sentiment of S; C defaults to
///   "MaxentClassifier" and D to "movies", as the client's do;
/// - `/health`: {"status":"ok"};
/// - `/classifiers`: {"classifiers":[{"domain":D,"classifier":C},...]}.
/// Each answers GET and HEAD (the same answer; the server sends no body for HEAD); another
/// method is 405. Errors are {"error":"..."}: 400 (no `string`, a value that is not UTF-8, a
/// malformed query), 404 (an unknown classifier or domain, listing the known ones; any other path).
/// answer() may run on any number of threads at once.
class SentimentService {
 public:
  explicit SentimentService(ClassifierSet classifiers);

  Answer answer(std::string_view method, std::string_view target) const;

  /// A JSON error answer.
  static Answer error(int status, std::string_view message);

 private:
  Answer sentiment(std::string_view query) const;
  ClassifierSet classifiers_;
  std::string classifiersBody_;
};

/// `text` as a JSON string, quotes included; bytes that are not UTF-8 become U+FFFD.
std::string jsonString(std::string_view text);

}  // namespace corvanel::serve
