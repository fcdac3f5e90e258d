/*
 * Splits a query string at "&" and at the first "=", then percent-decodes each half, checks it for
 * UTF-8 and stores it. The first error ends the parse, and the parameters read so far are dropped.
 */
#include "Query.h"

#include <optional>

#include "common/Utf8.h"

namespace corvanel::serve {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c != '%') {
      out.push_back(c);
    } else {
      // The "%" and two digits need three bytes from i on; "%4" at the end is refused.
      if (text.size() - i < 3) return std::nullopt;
      const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      // "%41" gives 4 * 16 + 1 = 65, the letter "A".
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    }
  }
  return out;
}

}  // namespace

bool isUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = utf8::sequenceLength(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

std::variant<QueryParameters, QueryError> parseQuery(std::string_view query) {
  QueryParameters parameters;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos) return QueryError{"malformed query: a parameter without \"=\""};
    // Decoding after the split lets "%26" and "%3D" stand for "&" and "=" inside a value. Further
    // equals signs stay in the value: "a=b=c" gives "b=c".
    auto name = percentDecoded(pair.substr(0, equals));
    auto value = percentDecoded(pair.substr(equals + 1));
    if (!name || !value) return QueryError{"malformed query: \"%\" must be followed by two hex digits"};
    if (!isUtf8(*name) || !isUtf8(*value)) return QueryError{"a query parameter is not UTF-8"};
    // Compares decoded names, so "a=1&%61=2" counts as a duplicate.
    if (!parameters.emplace(std::move(*name), std::move(*value)).second)
      return QueryError{"malformed query: a parameter given twice"};
  }
  return parameters;
}

}  // namespace corvanel::serve
