/*
 * Builds a GET address from a base and three percent-encoded parameters, fetches it and keeps the
 * answer as parsed JSON. Each call replaces the stored result, which ends up null unless both the
 * fetch and the parse succeed.
 */
#include <corvanel/Api.h>

#include "common/Ascii.h"
#include "remote/Http.h"

namespace corvanel {
namespace {

// Works byte by byte, so a space becomes "%20" and a two-byte UTF-8 character becomes two triples.
void appendEncoded(std::string_view value, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : value) {
    if (ascii::isUnreserved(c)) {
      out += c;
    } else {
      // Unsigned first, as a negative char would index before the table.
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
}

std::string requestAddress(std::string_view base, std::string_view sentence, std::string_view classifier,
                           std::string_view domain) {
  // Nothing is inserted after the base, so it must already end where a parameter name can start.
  std::string address(base);
  address += "string=";
  appendEncoded(sentence, address);
  address += "&classifier=";
  appendEncoded(classifier, address);
  address += "&domain=";
  appendEncoded(domain, address);
  return address;
}

}  // namespace

Api::Api() : Api(std::string(kDefaultBaseAddress)) {}

Api::Api(std::string baseAddress)
    : baseAddress_(std::move(baseAddress)),
      jsonOutputDict_(std::make_shared<JsonValue>(JsonValue::Object{})) {}

void Api::sentiClassifier(std::string_view sentence, std::optional<std::string_view> classifier,
                          std::optional<std::string_view> domain) {
  // Dropped before any work, so that no failure below leaves the previous call's answer in place.
  jsonOutputDict_.reset();
  try {
    const auto address = requestAddress(baseAddress_, sentence, classifier.value_or(kDefaultClassifier),
                                        domain.value_or(kDefaultDomain));
    const auto body = http::get(address);
    if (!body) return;
    if (auto value = JsonValue::parse(*body))
      jsonOutputDict_ = std::make_shared<JsonValue>(std::move(*value));
  } catch (...) {  // out of memory: the call fails like any other
  }
}

}  // namespace corvanel
