// The parameters of a request's query string.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace corvanel::serve {

/// The decoded parameters, by name.
using QueryParameters = std::map<std::string, std::string, std::less<>>;

/// What is wrong with a query that cannot be read, for the answer's message.
struct QueryError {
  std::string message;
};

/// Reads `name=value` pairs joined by "&" (an empty pair, as in "a=1&&b=2", is skipped), each
/// name and value percent-decoded ("+" stands for a space, as forms send it):
///
///     parseQuery("string=good%20film&domain=movies");   // {"domain": "movies", "string": "good film"}
///
/// An error for a "%" without two hex digits after it, a pair without "=", a name given twice, or
/// a name or value whose bytes are not UTF-8.
std::variant<QueryParameters, QueryError> parseQuery(std::string_view query);

/// Whether `text` is well-formed UTF-8.
bool isUtf8(std::string_view text);

}  // namespace corvanel::serve
