// Feeds arbitrary bytes to the service's request path: as the bytes a connection received
// (parseHead, and the answer to a head it accepts) and as a query string (every classifier and
// domain over random text). Beyond the sanitizers' own checks: a complete head lies within the
// bytes and its target starts with "/"; every answer is JSON that the library's strict reader
// accepts, with the status the service gives only.
#include <corvanel/JsonValue.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ClassifierSet.h"
#include "RequestHead.h"
#include "SentimentService.h"

namespace {

using corvanel::serve::Answer;
using corvanel::serve::RequestHead;

const corvanel::serve::SentimentService& service() {
  static const corvanel::serve::SentimentService instance(corvanel::serve::builtInClassifiers());
  return instance;
}

void check(const Answer& answer) {
  if (!corvanel::JsonValue::parse(answer.body)) std::abort();
  switch (answer.status) {
    case 200:
    case 400:
    case 404:
    case 405:
      break;
    default:
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const RequestHead head = corvanel::serve::parseHead(bytes, {});
  if (head.state == RequestHead::State::Complete) {
    if (head.length > size || head.target.empty() || head.target.front() != '/') std::abort();
    check(service().answer(head.method, head.target));
  }
  if (head.state == RequestHead::State::Error &&
      corvanel::JsonValue::parse(corvanel::serve::SentimentService::error(head.status, head.error).body) ==
          std::nullopt)
    std::abort();
  // The same bytes as a query, and as the text of each classifier.
  check(service().answer("GET", "/api.cgi?" + std::string(bytes)));
  static const char* const kPairs[] = {"&classifier=NaiveBayes&domain=movies",
                                       "&classifier=MaxentClassifier&domain=tweets",
                                       "&classifier=WSD-SentiWordNet&domain=movies"};
  std::string encoded = "/api.cgi?string=";
  for (const unsigned char c : bytes.substr(0, 512)) {
    static const char kHex[] = "0123456789ABCDEF";
    encoded += '%';
    encoded += kHex[c >> 4];
    encoded += kHex[c & 15];
  }
  for (const char* pair : kPairs) check(service().answer("GET", encoded + pair));
  return 0;
}
