// The client of the remote sentiment-classification service.
#pragma once

#include <corvanel/Export.h>
#include <corvanel/JsonValue.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

/// Sends one sentence, with a classifier name and a domain name, to the sentiment service by an
/// HTTP GET and keeps the service's JSON answer in `jsonOutputDict()`:
///
///     corvanel::Api api;                                     // or Api("https://host/api.cgi?")
///     api.sentiClassifier("This was one of the best movies", "NaiveBayes", "tweets");
///     if (const auto& answer = api.jsonOutputDict()) std::cout << answer->toString() << '\n';
///     else std::cout << "no answer\n";
///
/// The request is the base address followed directly by
/// `string=<sentence>&classifier=<classifier>&domain=<domain>`, each value percent-encoded over
/// its UTF-8 bytes with upper-case hex digits; only ASCII letters, digits and "-._~" stand as
/// they are, so a space is sent as "%20" and "&", "=", "#", "+", "%" and "?" never split a value.
///
/// A call blocks its thread for the whole fetch, on a connection of its own that is closed before
/// it returns; nothing is kept between calls. Only http and https are used, also on redirects
/// (at most 5); TLS certificates and host names are verified; the connection must stand within
/// 10 s and the whole transfer end within 60 s; a body over 1 MiB fails the fetch. Proxies named
/// in the environment are not used.
///
/// What one answer costs: at most 40 MiB of heap at the peak of a call, whatever the service
/// sends. The body is at most 1 MiB, in a string of at most 2 MiB, and reading it takes at most
/// 36 bytes for each of its bytes, the value it gives included (see `JsonValue::parse`). The
/// costliest bodies are many tiny arrays nested as deep as allowed, `[[[0]]],[[[0]]],...`, at 35 MiB
/// for the call. libcurl's own buffers, some tens of KiB, come on top. Figures for 64-bit Linux
/// with the GNU C library's allocator.
///
/// An answer with an HTTP error status (404, 500, ...) still has its body read as JSON, since a
/// service may explain its error that way: check the content of the answer, not only its presence.
///
/// One client serves one thread at a time; separate clients share nothing.
class CORVANEL_API Api {
 public:
  /// The service's address used by `Api()`, a service on this machine.
  static constexpr std::string_view kDefaultBaseAddress = "http://127.0.0.1:8765/api.cgi?";
  /// The classifier name sent when the caller gives none.
  static constexpr std::string_view kDefaultClassifier = "MaxentClassifier";
  /// The domain name sent when the caller gives none.
  static constexpr std::string_view kDefaultDomain = "movies";

  /// A client of the service at `kDefaultBaseAddress`; `jsonOutputDict()` is an empty object.
  Api();
  /// A client of the service at `baseAddress`, the address up to and including the "?" that
  /// opens the query ("https://example.org/sentiment/api.cgi?"); `jsonOutputDict()` is an empty
  /// object.
  explicit Api(std::string baseAddress);

  /// Asks the service about `sentence` and replaces `jsonOutputDict()` with its answer: the
  /// top-level object or array of the body as `JsonValue::parse` reads it. An absent `classifier`
  /// sends "MaxentClassifier" and an absent `domain` "movies"; an empty one is sent empty.
  ///
  /// Every failure leaves `jsonOutputDict()` null: a base address that does not make a
  /// well-formed absolute http or https URL (then nothing is sent), no connection, a failed fetch,
  /// or a body that the reader refuses (empty, not JSON, a scalar at the top level, content after
  /// the value, a broken limit). Never throws.
  void sentiClassifier(std::string_view sentence, std::optional<std::string_view> classifier = std::nullopt,
                       std::optional<std::string_view> domain = std::nullopt);

  /// The address that requests start with.
  const std::string& baseAddress() const { return baseAddress_; }
  void setBaseAddress(std::string address) { baseAddress_ = std::move(address); }

  /// The result of the last call, shared, not copied; null after a failed call.
  const std::shared_ptr<JsonValue>& jsonOutputDict() const { return jsonOutputDict_; }
  void setJsonOutputDict(std::shared_ptr<JsonValue> value) { jsonOutputDict_ = std::move(value); }

 private:
  std::string baseAddress_;
  std::shared_ptr<JsonValue> jsonOutputDict_;
};

}  // namespace corvanel
