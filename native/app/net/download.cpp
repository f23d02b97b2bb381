/*
 * Runs a blocking GET as a chain of single requests, each on a fresh curl handle, until an answer
 * is not a redirect or something ends the chain. The write callback and the loop share a Hop on
 * the stack, through which the callback reports that the sink stopped the transfer. Status and
 * address are recorded after each request, so a refused redirect leaves those of the answer that
 * redirected.
 */
#include "app/net/download.h"

#include <algorithm>

#include <curl/curl.h>

#include "app/net/transfer.h"

namespace tavonel::net {

namespace {

struct Hop {
  CURL* curl = nullptr;
  const DownloadRequest* request = nullptr;
  bool stopped = false;
  bool delivered = false;
};

size_t passFileBody(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(hop->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return n;  // a redirect's or a refusal's body is not the file
  hop->delivered = true;
  if (!hop->request->sink || !hop->request->sink(data, n)) {
    hop->stopped = true;
    // A count short of n makes curl fail the transfer; `stopped` tells this from a real failure.
    return 0;
  }
  return n;
}

}  // namespace

DownloadResult download(const DownloadRequest& request) {
  DownloadResult r;
  std::string url = request.url;
  if (!request.allowed || !request.allowed(url)) {
    r.end = DownloadEnd::NotAllowed;
    return r;
  }
  curlGlobalInit();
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
    setTransferRules(c, request.userAgent, request.connectMs, request.receiveMs, 65536L, request.abort);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, passFileBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &hop);
    curl_slist* list = nullptr;
    // For curl, "Name;" sends a header with an empty value, while "Name:" would remove it.
    for (const auto& [name, value] : request.headers)
      list = curl_slist_append(list, (value.empty() ? name + ";" : name + ": " + value).c_str());
    if (list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);

    const CURLcode code = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    std::string next;
    // Copied now, since curl frees this string with the handle.
    if (char* location = nullptr; curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
      next = location;
    curl_easy_cleanup(c);
    curl_slist_free_all(list);
    r.status = status;
    r.finalUrl = url;

    // Tested before `code`, which also holds an error after a stop.
    if (hop.stopped) {
      r.end = DownloadEnd::Stopped;
      return r;
    }
    if (code != CURLE_OK) {
      r.errorNumber = errorNumberOf(failureOf(code));
      if (code == CURLE_ABORTED_BY_CALLBACK) r.end = DownloadEnd::Aborted;
      else r.end = status == 0 ? DownloadEnd::NoAnswer : DownloadEnd::BodyFailed;
      return r;
    }
    if (status >= 300 && status < 400 && !next.empty()) {
      // With maxRedirects 5, hops is 5 at the sixth redirect, which is refused.
      if (hops >= request.maxRedirects || !request.allowed(next)) {
        r.end = DownloadEnd::RedirectRefused;
        return r;
      }
      url = next;
      continue;
    }
    // Done covers a 404 too, with nothing sunk, so callers must check `status`.
    r.end = DownloadEnd::Done;
    return r;
  }
}

}  // namespace tavonel::net
