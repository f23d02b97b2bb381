#pragma once
// The program's one HTTP client, on libcurl: every call to the maker's web service, to a video
// platform, to the update host or to the manual's host goes through `perform`.
//
//   perform (request)           one exchange, blocking the caller's thread; never raises
//   addressAllowed (url, plain) whether an address may be asked at all (the rules below)
//   baseAddress (name, fallback) a service's base address, replaceable for the tests
//   extraCaFile ()              a further CA certificate file that is trusted beside the system's
//   unreachableReason (number)  why no answer came, in words a person reads (never the number)
//
// Rules every exchange keeps:
// - https only; plain http only when the request allows it and the host is exactly "localhost" or
//   "127.0.0.1" (byte for byte), or to any host for a request that asks for a web address the operator
//   named (`anyWebAddress`: http and https, redirects kept to those two). Another address fails as
//   NotAllowed before anything is sent.
// - The peer's certificate and host name are always checked. TAVONEL_TEST_CA_FILE names a PEM file
//   whose certificates are trusted together with the system's: the tests' local servers use it.
// - Redirects come back as their own 3xx answer unless the request asks to follow them (https only, or
//   http and https with `anyWebAddress`), at most `maxRedirects` of them.
// - Each phase has its own time-out: resolving and connecting within `phaseMs`, and then no more than
//   `phaseMs` without a byte moving either way; with `totalMs` the whole exchange ends by then.
// - The answer body is read in pieces of 8,192 bytes and reading stops once it holds more than
//   `maxBody` bytes (`truncated`); the status is kept.
// - `abort`, when given, is looked at while the exchange runs (at least about once a second, also while
//   nothing moves): set, the exchange ends as Aborted.
// - The proxy comes from the environment (https_proxy, http_proxy, no_proxy), as curl reads it.
//
// Failure numbers: the callers tell failures apart by the numbers the operator's support material knows:
// 12002 time-out, 12007 name not resolved, 12029 cannot connect, 12175 secure channel (certificate)
// failure, 12017 aborted, 12030 any other failure while sending or receiving. Those numbers belong to
// another system's network layer and mean nothing to a person here, so what is shown or logged says
// the cause in words (`unreachableReason`).
#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavonel::net {

using Header = std::pair<std::string, std::string>;

struct Request {
  std::string method = "GET";  // "GET", "POST", "DELETE", "HEAD", ...
  std::string url;
  std::vector<Header> headers;     // sent in this order; an empty value is sent as "Name:" with nothing
  std::optional<std::string> body;  // absent: no body (a POST then goes out with a length of 0)
  std::string userAgent = "Tavonel";
  long phaseMs = 15000;
  size_t maxBody = 8u << 20;  // 0: no cap
  bool followRedirects = false;
  bool allowLocalHttp = false;  // plain http to exactly localhost / 127.0.0.1
  bool anyWebAddress = false;   // http or https to any host, redirects kept to those
  long maxRedirects = 10;
  long totalMs = 0;  // 0: no limit for the whole exchange
  const std::atomic<bool>* abort = nullptr;
};

enum class Failure { None, NotAllowed, Timeout, Resolve, Connect, Tls, Aborted, Other };

inline constexpr unsigned kErrTimeout = 12002;
inline constexpr unsigned kErrAborted = 12017;
inline constexpr unsigned kErrNameNotResolved = 12007;
inline constexpr unsigned kErrCannotConnect = 12029;
inline constexpr unsigned kErrConnection = 12030;
inline constexpr unsigned kErrSecureFailure = 12175;

struct Response {
  long status = 0;  // 0 when no answer came
  std::string body;
  bool truncated = false;
  std::string contentType;  // as the answer named it, empty when it named none
  Failure failure = Failure::None;  // None whenever a status came
  unsigned errorNumber = 0;         // one of the numbers above when failure is not None or NotAllowed
};

Response perform(const Request& request);

// Whether a request for `url` may go out at all: a well-formed https address, or with `allowLocalHttp`
// a plain one to exactly localhost or 127.0.0.1.
bool addressAllowed(std::string_view url, bool allowLocalHttp);
// Whether `url` is a well-formed http or https address (any host).
bool webAddress(std::string_view url);

// The base address of an outside service by its short name ("service" for the maker's web service):
// the environment's TAVONEL_BASE_<NAME> (upper case) when set, else `fallback`.
std::string baseAddress(std::string_view name, std::string_view fallback);

// TAVONEL_TEST_CA_FILE, or empty.
std::string extraCaFile();

// Why an exchange ended without an answer, as a lower-case clause that follows a colon ("...could not
// be downloaded: " + this): one per failure number above, the last one for any other.
std::string unreachableReason(unsigned errorNumber);

}  // namespace tavonel::net
