// The one HTTP operation the remote client needs, on libcurl, with safe defaults.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel::http {

/// The largest body that `get` hands back; a longer one fails the fetch. The service's answers
/// are a few hundred bytes, and the value read from a body can take up to 36 bytes of heap for
/// each of its bytes: 1 MiB keeps an answer's cost at a few tens of MiB.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{1} << 20;

/// True when `address` is a well-formed absolute URL by RFC 3986 whose scheme is http or https
/// (in any case) and that names a host. libcurl guesses a scheme for a bare host name and lets
/// some malformed addresses through, so every address is checked here before it is handed over.
bool isWellFormedHttpUrl(std::string_view address);

/// One synchronous GET of `address`, on a fresh libcurl handle that is cleaned up before the
/// return. Gives the body, also for an HTTP error status, or std::nullopt when the address is
/// not well formed (nothing is sent) or the fetch fails: no connection, a redirect to a scheme
/// other than http or https or more than 5 redirects, a certificate that does not verify, 10 s
/// without a connection, 60 s for the whole transfer, or a body over `kMaxBodyBytes`.
/// Proxies named in the environment are not used. Never throws.
std::optional<std::string> get(const std::string& address);

}  // namespace corvanel::http
