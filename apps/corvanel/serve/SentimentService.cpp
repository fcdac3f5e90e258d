/*
 * Routes a request target to a JSON answer. The constructor prepares the classifier list once;
 * afterwards answer() only reads the members, which lets threads share the service. A request
 * passes the path check, then the method check, and for /api.cgi goes on to sentiment(), which
 * parses the query, picks a classifier and formats its result. Failures on the way return an error
 * answer at once.
 */
#include "SentimentService.h"

#include <corvanel/Api.h>

#include <cstdio>
#include <variant>

#include "Query.h"
#include "common/JsonString.h"

namespace corvanel::serve {
namespace {

// Answer::allow is a view and does not own its text, so it needs characters that outlive the
// answer, as a string literal's do.
constexpr std::string_view kReadMethods = "GET, HEAD";

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// A probability in at most 6 significant digits: "0.880352", "1", "3.2e-07".
std::string number(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", static_cast<double>(value));
  return text;
}

}  // namespace

std::string jsonString(std::string_view text) { return json::quoted(text); }

// Reads the member classifiers_, as the parameter has already been moved from.
SentimentService::SentimentService(ClassifierSet classifiers) : classifiers_(std::move(classifiers)) {
  std::string list;
  for (const auto& domain : classifiers_.domains())
    for (const auto& classifier : classifiers_.classifiers(domain))
      list += std::string(list.empty() ? "" : ",") + "{\"domain\":" + jsonString(domain) +
              ",\"classifier\":" + jsonString(classifier) + "}";
  classifiersBody_ = "{\"classifiers\":[" + list + "]}";
}

Answer SentimentService::error(int status, std::string_view message) {
  return {status, "{\"error\":" + jsonString(message) + "}", {}};
}

Answer SentimentService::answer(std::string_view method, std::string_view target) const {
  const auto mark = target.find('?');
  const auto path = target.substr(0, mark);
  // The test for npos is needed: npos + 1 wraps to 0, and substr(0) would pass the whole target
  // off as the query.
  const auto query = mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
  // Checked before the method, so a POST to an unknown path gets 404 and not 405.
  if (path != "/api.cgi" && path != "/health" && path != "/classifiers")
    return error(404, "no such path: the service answers /api.cgi, /health and /classifiers");
  if (method != "GET" && method != "HEAD") {
    Answer refused = error(405, "only GET and HEAD are answered");
    refused.allow = kReadMethods;
    return refused;
  }
  if (path == "/health") return {200, R"({"status":"ok"})", {}};
  if (path == "/classifiers") return {200, classifiersBody_, {}};
  return sentiment(query);
}

// `parsed` must stay alive to the end, because `parameters` and the iterators refer into it.
Answer SentimentService::sentiment(std::string_view query) const {
  auto parsed = parseQuery(query);
  if (const auto* failure = std::get_if<QueryError>(&parsed)) return error(400, failure->message);
  const auto& parameters = std::get<QueryParameters>(parsed);
  const auto text = parameters.find("string");
  if (text == parameters.end()) return error(400, "the query has no \"string\" parameter");
  const auto classifierIt = parameters.find("classifier");
  const auto domainIt = parameters.find("domain");
  const std::string_view classifier =
      classifierIt == parameters.end() ? Api::kDefaultClassifier : classifierIt->second;
  const std::string_view domain = domainIt == parameters.end() ? Api::kDefaultDomain : domainIt->second;
  // The domain comes first, since the error for an unknown classifier lists the classifiers of a
  // known domain.
  if (!classifiers_.hasDomain(domain))
    return error(404, "unknown domain; the known domains are " + joined(classifiers_.domains()));
  const SentimentClassifier* model = classifiers_.find(domain, classifier);
  if (model == nullptr)
    return error(404, "unknown classifier for domain " + std::string(domain) +
                          "; the known classifiers are " + joined(classifiers_.classifiers(domain)));
  const Sentiment sentiment = model->classify(text->second);
  // An exact tie is "neg". The label compares the unrounded values, so 0.50000006 against
  // 0.49999994 is "pos" although both print as 0.5.
  const bool positive = sentiment.positive > sentiment.negative;
  // Echoes the classifier and domain actually used, so a client that left them out sees the
  // defaults.
  return {200,
          std::string("{\"label\":\"") + (positive ? "pos" : "neg") + "\",\"probabilities\":{\"neg\":" +
              number(sentiment.negative) + ",\"pos\":" + number(sentiment.positive) +
              "},\"classifier\":" + jsonString(classifier) + ",\"domain\":" + jsonString(domain) + "}",
          {}};
}

}  // namespace corvanel::serve
