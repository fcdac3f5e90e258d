/*
 * Checks an address against the RFC 3986 grammar and then fetches it with libcurl. The check peels
 * the address apart from the outside in: scheme, fragment, query, then authority and path, each
 * held to its own character set. Only an address that passes reaches a fresh handle, whose write
 * callback gathers the body into a string owned by the fetching function. Any failure on the way
 * gives an empty optional, and a partly received body is dropped.
 */
#include "remote/Http.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "common/Ascii.h"

namespace corvanel::http {
namespace {

// ---- RFC 3986 character classes -------------------------------------------------------------------

using ascii::isDigit;
using ascii::isUnreserved;
bool isHex(char c) { return ascii::isHexDigit(c); }
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }
// Leaves out "/" and "?", which the callers add where a path, query or fragment may hold them.
bool isPchar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@'; }

// True when every byte of `text` is allowed by `allowed` or belongs to a "%" HEXDIG HEXDIG triple.
template <typename Allowed>
bool consistsOf(std::string_view text, Allowed allowed) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // Both digits must lie inside the text: "%41" passes, while "%4" at the end is refused.
      if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
      // Skips the two digits; the loop's own increment steps past the triple.
      i += 2;
    } else if (!allowed(text[i])) {
      return false;
    }
  }
  return true;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // Texts of different lengths compare unequal. Only ASCII letters are folded, whatever the
  // locale.
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// ---- RFC 3986 parts of an http URL ----------------------------------------------------------------

// IPvFuture = "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
bool isIpFuture(std::string_view text) {
  // The shortest form has four characters, as in "v1.a".
  if (text.size() < 4 || (text[0] != 'v' && text[0] != 'V')) return false;
  const auto dot = text.find('.');
  // A dot at index 1 would leave no version digit, and one at the end nothing after it.
  if (dot == std::string_view::npos || dot < 2 || dot + 1 == text.size()) return false;
  const auto version = text.substr(1, dot - 1);
  const auto rest = text.substr(dot + 1);
  return std::ranges::all_of(version, isHex) &&
         std::ranges::all_of(rest, [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; });
}

bool isIpV6(std::string_view text) {
  // 45 characters is the longest textual form: six groups of four digits followed by a dotted IPv4
  // address.
  if (text.empty() || text.size() > 45) return false;
  const std::string copy(text);  // inet_pton wants a terminated string
  in6_addr address{};
  return inet_pton(AF_INET6, copy.c_str(), &address) == 1;
}

// An empty port passes, as the grammar allows "host:" with nothing after the colon.
bool isPort(std::string_view text) {
  if (!std::ranges::all_of(text, isDigit)) return false;
  // Leading zeros do not count, so "00080" is checked as "80"; a text of zeros alone becomes empty
  // and passes.
  const auto digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
  // Comparing as text matches numeric order only because both sides have five digits here; "65536"
  // is refused, and no long run of digits can overflow.
  return digits.size() < 5 || (digits.size() == 5 && digits <= "65535");
}

// authority = [ userinfo "@" ] host [ ":" port ], with a host that is not empty.
bool isAuthority(std::string_view authority) {
  // Splits at the first "@"; a second one stays in the host part and is refused there.
  if (const auto at = authority.find('@'); at != std::string_view::npos) {
    const auto userinfo = authority.substr(0, at);
    if (!consistsOf(userinfo, [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; }))
      return false;
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  // Brackets are handled first because an IPv6 literal contains colons itself, which the search
  // for a port would otherwise split on.
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    const auto literal = authority.substr(1, close - 1);
    if (!isIpV6(literal) && !isIpFuture(literal)) return false;
    const auto after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return false;
    if (!after.empty()) port = after.substr(1);
  } else {
    // In "a:1:2" the port becomes "1:2", which fails the digit check.
    if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    // reg-name also covers IPv4 addresses.
    if (host.empty() || !consistsOf(host, [](char c) { return isUnreserved(c) || isSubDelim(c); }))
      return false;
  }
  return isPort(port);
}

// ---- The fetch ------------------------------------------------------------------------------------

// libcurl's global set-up is done once, on first use, before any handle is made.
void initialiseCurlOnce() {
  // The initialisation of a local static runs once even when several threads arrive together;
  // later calls find it done.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
}

// Called by libcurl for each piece of the body as it arrives, so the limit applies to the running
// total. That total never exceeds the limit, which keeps the subtraction below from wrapping.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto& body = *static_cast<std::string*>(user);
  const std::size_t length = size * count;
  // Any count other than `length` makes libcurl abort the transfer with an error. The size
  // announced in advance is checked by libcurl; this catches a body without one.
  if (length > kMaxBodyBytes - body.size()) return 0;
  // An exception must not unwind through libcurl's C frames, so a failed allocation becomes an
  // aborted transfer.
  try {
    body.append(data, length);
  } catch (...) {
    return 0;
  }
  return length;
}

using Handle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// The option call is variadic and converts nothing, so `Value` must be exactly the type the option
// reads: hence the L suffixes and the curl_off_t cast among the callers' arguments.
template <typename Value>
bool set(CURL* handle, CURLoption option, Value value) {
  return curl_easy_setopt(handle, option, value) == CURLE_OK;
}

// Stops at the first option that libcurl refuses, so no transfer runs half configured. The handle
// keeps a pointer to `body`, which must therefore outlive the transfer. NOSIGNAL keeps timeouts
// from relying on signals, which matters in a program with several threads.
bool configure(CURL* handle, const std::string& address, std::string& body) {
  return set(handle, CURLOPT_URL, address.c_str()) && set(handle, CURLOPT_HTTPGET, 1L) &&
         set(handle, CURLOPT_PROTOCOLS_STR, "http,https") &&
         set(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") && set(handle, CURLOPT_FOLLOWLOCATION, 1L) &&
         set(handle, CURLOPT_MAXREDIRS, 5L) && set(handle, CURLOPT_SSL_VERIFYPEER, 1L) &&
         set(handle, CURLOPT_SSL_VERIFYHOST, 2L) && set(handle, CURLOPT_CONNECTTIMEOUT_MS, 10'000L) &&
         set(handle, CURLOPT_TIMEOUT_MS, 60'000L) && set(handle, CURLOPT_NOSIGNAL, 1L) &&
         set(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodyBytes)) &&
         // The library reads no environment: no proxy from http_proxy and the like.
         set(handle, CURLOPT_PROXY, "") && set(handle, CURLOPT_USERAGENT, "corvanel/1.0") &&
         set(handle, CURLOPT_WRITEFUNCTION, &collect) &&
         set(handle, CURLOPT_WRITEDATA, static_cast<void*>(&body));
}

}  // namespace

// absolute http URL = scheme "://" authority path-abempty [ "?" query ] [ "#" fragment ]
bool isWellFormedHttpUrl(std::string_view address) {
  const auto colon = address.find(':');
  if (colon == std::string_view::npos) return false;
  const auto scheme = address.substr(0, colon);
  if (!equalsIgnoringCase(scheme, "http") && !equalsIgnoringCase(scheme, "https")) return false;
  address.remove_prefix(colon + 1);
  if (!address.starts_with("//")) return false;
  address.remove_prefix(2);

  std::string_view fragment;
  if (const auto hash = address.find('#'); hash != std::string_view::npos) {
    fragment = address.substr(hash + 1);
    address = address.substr(0, hash);
  }
  std::string_view query;
  if (const auto question = address.find('?'); question != std::string_view::npos) {
    query = address.substr(question + 1);
    address = address.substr(0, question);
  }
  const auto slash = std::min(address.find('/'), address.size());
  const auto authority = address.substr(0, slash);
  const auto path = address.substr(slash);

  // "#" is not in this set, so a second one in the address is refused.
  const auto inQuery = [](char c) { return isPchar(c) || c == '/' || c == '?'; };
  return isAuthority(authority) && consistsOf(path, [](char c) { return isPchar(c) || c == '/'; }) &&
         consistsOf(query, inQuery) && consistsOf(fragment, inQuery);
}

std::optional<std::string> get(const std::string& address) {
  if (!isWellFormedHttpUrl(address)) return std::nullopt;
  initialiseCurlOnce();
  const Handle handle(curl_easy_init(), &curl_easy_cleanup);
  // A null handle is never passed to the cleanup function, since unique_ptr skips its deleter for
  // null.
  if (!handle) return std::nullopt;
  std::string body;
  if (!configure(handle.get(), address, body)) return std::nullopt;
  // Error statuses such as 404 still count as CURLE_OK, because the handle is not told to fail on
  // them.
  if (curl_easy_perform(handle.get()) != CURLE_OK) return std::nullopt;
  return body;
}

}  // namespace corvanel::http
