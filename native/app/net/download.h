#pragma once
// A streamed GET for files too large to hold in memory (the update packages): the body goes piece by
// piece to the caller's sink as it arrives, never into one buffer.
//
//   download (request)   one GET, blocking the caller's thread; never raises
//
// Rules it keeps:
// - The first address and every redirect target are put to `allowed` before anything is asked of
//   them; a target it refuses ends the download as RedirectRefused. Redirects are followed by hand,
//   at most `maxRedirects` of them.
// - Only an answer of status 200 reaches the sink; the body of any other answer is dropped.
// - Resolving and connecting within `connectMs`; then no more than `receiveMs` without a byte.
// - The sink answers false to stop the transfer (Stopped): the caller keeps its own reason.
// - The peer's certificate and host name are always checked; TAVONEL_TEST_CA_FILE is trusted beside
//   the system's store, as in the rest of the HTTP layer.
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/net/http.h"

namespace tavonel::net {

struct DownloadRequest {
  std::string url;
  std::vector<Header> headers;
  std::string userAgent = "Tavonel";
  long connectMs = 15000;
  long receiveMs = 60000;
  int maxRedirects = 5;
  std::function<bool(const std::string& url)> allowed;          // unset: nothing is allowed
  std::function<bool(const char* data, size_t size)> sink;      // false: stop
  const std::atomic<bool>* abort = nullptr;
};

enum class DownloadEnd { Done, NotAllowed, RedirectRefused, NoAnswer, BodyFailed, Stopped, Aborted };

struct DownloadResult {
  DownloadEnd end = DownloadEnd::NoAnswer;
  long status = 0;             // the last answer's status; 0 when none came
  unsigned errorNumber = 0;    // as in http.h, when no answer came or the body broke off
  std::string finalUrl;        // the address that answered last
};

DownloadResult download(const DownloadRequest& request);

}  // namespace tavonel::net
