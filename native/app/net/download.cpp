#include "app/net/download.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>

#include <curl/curl.h>

namespace tavonel::net {

namespace {

constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

// The system's bundle and the tests' CA in one blob, read once (never freed: a download thread may
// still use it while the program ends); empty when no extra CA is named.
const std::string& caBlob() {
  static const std::string* blob = [] {
    const std::string extra = extraCaFile();
    if (extra.empty()) return new std::string();
    auto read = [](const std::string& path) {
      std::ifstream in(path, std::ios::binary);
      return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
    };
    std::string pem = read(kSystemBundle);
    if (!pem.empty() && pem.back() != '\n') pem += '\n';
    return new std::string(pem + read(extra));
  }();
  return *blob;
}

struct Hop {
  CURL* curl = nullptr;
  const DownloadRequest* request = nullptr;
  bool stopped = false;
  bool delivered = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(hop->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return n;  // a redirect's or a refusal's body is not the file
  hop->delivered = true;
  if (!hop->request->sink || !hop->request->sink(data, n)) {
    hop->stopped = true;
    return 0;
  }
  return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* flag = static_cast<const std::atomic<bool>*>(user);
  return flag && flag->load() ? 1 : 0;
}

unsigned numberOf(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return kErrTimeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return kErrNameNotResolved;
    case CURLE_COULDNT_CONNECT: return kErrCannotConnect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: return kErrSecureFailure;
    case CURLE_ABORTED_BY_CALLBACK: return kErrAborted;
    default: return kErrConnection;
  }
}

}  // namespace

DownloadResult download(const DownloadRequest& request) {
  DownloadResult r;
  std::string url = request.url;
  if (!request.allowed || !request.allowed(url)) {
    r.end = DownloadEnd::NotAllowed;
    return r;
  }
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  for (int hops = 0;; ++hops) {
    CURL* c = curl_easy_init();
    if (!c) {
      r.end = DownloadEnd::NoAnswer;
      r.errorNumber = kErrConnection;
      return r;
    }
    Hop hop{c, &request};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, request.userAgent.c_str());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const std::string& blob = caBlob(); !blob.empty()) {
      curl_blob b{const_cast<char*>(blob.data()), blob.size(), CURL_BLOB_NOCOPY};
      curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &b);
    }
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, request.connectMs));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, (request.receiveMs + 999) / 1000));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 65536L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(request.abort));
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.headers)
      list = curl_slist_append(list, (value.empty() ? name + ";" : name + ": " + value).c_str());
    if (list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);

    const CURLcode code = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    std::string next;
    if (char* location = nullptr; curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
      next = location;
    curl_easy_cleanup(c);
    curl_slist_free_all(list);
    r.status = status;
    r.finalUrl = url;

    if (hop.stopped) {
      r.end = DownloadEnd::Stopped;
      return r;
    }
    if (code != CURLE_OK) {
      r.errorNumber = numberOf(code);
      if (code == CURLE_ABORTED_BY_CALLBACK) r.end = DownloadEnd::Aborted;
      else r.end = status == 0 ? DownloadEnd::NoAnswer : DownloadEnd::BodyFailed;
      return r;
    }
    if (status >= 300 && status < 400 && !next.empty()) {
      if (hops >= request.maxRedirects || !request.allowed(next)) {
        r.end = DownloadEnd::RedirectRefused;
        return r;
      }
      url = next;
      continue;
    }
    r.end = DownloadEnd::Done;
    return r;
  }
}

}  // namespace tavonel::net
