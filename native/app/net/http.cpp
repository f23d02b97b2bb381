/*
 * Runs one blocking libcurl exchange per call and folds curl's outcome into a Response. `split`
 * first takes the address apart, and `perform` returns before it makes a handle when the check
 * built on it refuses. While curl runs, `collectBody` appends straight into the Response that
 * `perform` later returns, so what had arrived stays there even when the exchange fails.
 */
#include "app/net/http.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <curl/curl.h>

#include "app/net/transfer.h"

namespace tavonel::net {

namespace {

constexpr size_t kPiece = 8192;
constexpr size_t kMaxHost = 255, kMaxPath = 8191, kMaxQuery = 8191;

struct Parts {
  std::string scheme, host;
  bool ok = false;
};

Parts split(std::string_view url) {
  Parts p;
  CURLU* u = curl_url();
  if (!u) return p;
  const std::string text(url);
  // The flag lets schemes curl cannot speak parse too, which leaves the choice of scheme to the
  // callers. Text without a scheme, such as "example.com/a", fails here and leaves ok false.
  if (curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char *scheme = nullptr, *host = nullptr, *path = nullptr, *query = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      p.scheme = scheme;
      p.host = host;
      // A part that cannot be fetched passes: an address without "?" has no query to measure. A
      // path of 8,191 bytes fits, one of 8,192 does not.
      const bool pathOk = curl_url_get(u, CURLUPART_PATH, &path, 0) != CURLUE_OK || std::strlen(path) <= kMaxPath;
      const bool queryOk = curl_url_get(u, CURLUPART_QUERY, &query, 0) != CURLUE_OK || std::strlen(query) <= kMaxQuery;
      p.ok = !p.host.empty() && p.host.size() <= kMaxHost && pathOk && queryOk;
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(path);
    curl_free(query);
  }
  curl_url_cleanup(u);
  return p;
}

struct Sink {
  Response* out;
  size_t cap;
};

size_t collectBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  sink->out->body.append(data, n);
  // The piece is added before the test, so the body may end above the cap: with a cap of 10,
  // pieces of 8 and 8 leave 16 bytes. A body of exactly 10 is not truncated.
  if (sink->cap && sink->out->body.size() > sink->cap) {
    sink->out->truncated = true;
    return 0;  // ends the exchange; what came is kept
  }
  return n;
}

}  // namespace

bool addressAllowed(std::string_view url, bool allowLocalHttp) {
  const Parts p = split(url);
  if (!p.ok) return false;
  if (p.scheme == "https") return true;
  return allowLocalHttp && p.scheme == "http" && (p.host == "localhost" || p.host == "127.0.0.1");
}

bool webAddress(std::string_view url) {
  const Parts p = split(url);
  return p.ok && (p.scheme == "https" || p.scheme == "http");
}

std::string baseAddress(std::string_view name, std::string_view fallback) {
  std::string var = "TAVONEL_BASE_";
  // Only a to z change, whatever the locale: "service" reads TAVONEL_BASE_SERVICE. A variable that
  // is set but empty counts as unset.
  for (char c : name) var += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  const char* v = std::getenv(var.c_str());
  return v && *v ? std::string(v) : std::string(fallback);
}

std::string extraCaFile() {
  const char* v = std::getenv("TAVONEL_TEST_CA_FILE");
  return v && *v ? std::string(v) : std::string();
}

Response perform(const Request& request) {
  Response r;
  // The address is checked by the same parser that curl then uses, so what is checked is what is asked.
  if (request.anyWebAddress ? !webAddress(request.url) : !addressAllowed(request.url, request.allowLocalHttp)) {
    r.failure = Failure::NotAllowed;
    return r;
  }
  curlGlobalInit();
  CURL* c = curl_easy_init();
  if (!c) {
    r.failure = Failure::Other;
    r.errorNumber = kErrConnection;
    return r;
  }
  const bool plainAllowed = request.allowLocalHttp && split(request.url).scheme == "http";
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, request.anyWebAddress ? "http,https" : plainAllowed ? "http" : "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, request.anyWebAddress ? "http,https" : "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  // To curl -1 means no limit, so a negative count becomes 0.
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, std::max(0L, request.maxRedirects));
  const long phase = std::max(1L, request.phaseMs);
  setTransferRules(c, request.userAgent, phase, phase, static_cast<long>(kPiece), request.abort);
  if (request.totalMs > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, request.totalMs);
  // curl keeps a pointer to this, and through it to r, so both must stay in place until
  // curl_easy_perform returns.
  Sink sink{&r, request.maxBody};
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);

  if (request.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (request.method == "GET" && !request.body) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    const std::string& body = request.body ? *request.body : std::string();
    // The size is set first because COPYPOSTFIELDS copies that many bytes; a NUL inside the body
    // then does not end it. A DELETE without a body also comes this way, with a length of 0.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, body.c_str());
    if (request.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  // Only the caller's headers: curl's own Accept, form Content-Type and Expect are taken away.
  curl_slist* list = nullptr;
  bool hasAccept = false, hasType = false;
  for (const auto& [name, value] : request.headers) {
    // "Name;" is curl's notation for a header sent with an empty value; "Name:" would remove the
    // header instead.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    list = curl_slist_append(list, line.c_str());
    std::string lower;
    for (char ch : name) lower += ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    // Compared in lower case, so a caller's "ACCEPT" also keeps the removal line below from being
    // added.
    hasAccept |= lower == "accept";
    hasType |= lower == "content-type";
  }
  if (!hasAccept) list = curl_slist_append(list, "Accept:");
  if (!hasType) list = curl_slist_append(list, "Content-Type:");
  list = curl_slist_append(list, "Expect:");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);

  const CURLcode code = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  const char* type = nullptr;
  // The text belongs to the handle, so it is copied before the cleanup.
  if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) r.contentType = type;
  curl_easy_cleanup(c);
  // curl does not copy the header list, so it is freed only once the handle is gone.
  curl_slist_free_all(list);
  // A write error counts as an answer only when `collectBody` caused it by reaching the cap.
  if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && r.truncated)) {
    r.status = status;
    return r;
  }
  r.failure = failureOf(code);
  r.errorNumber = errorNumberOf(r.failure);
  // An exchange cut short after its answer began still has its status; the body is what came.
  if (status > 0 && r.failure != Failure::Aborted) {
    r.status = status;
    r.failure = Failure::None;
    r.errorNumber = 0;
  } else {
    // An aborted exchange reports no status even if one had arrived.
    r.status = 0;
  }
  return r;
}

}  // namespace tavonel::net
