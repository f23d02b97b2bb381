#pragma once
// What every exchange of the HTTP layer sets up the same way, whether it reads an answer into memory
// (http.cpp) or streams a file (download.cpp): curl started once, certificates checked with the
// tests' extra CA beside the system's, a time-out for connecting and one for silence, no signals, and
// the caller's abort flag looked at while the exchange runs.
#include <atomic>
#include <string>

#include <curl/curl.h>

#include "app/net/http.h"

namespace tavonel::net {

void curlGlobalInit();

void setTransferRules(CURL* curl, const std::string& userAgent, long connectMs, long silenceMs, long bufferBytes,
                      const std::atomic<bool>* abort);

// What went wrong with an exchange that curl ended with `code`, and the number the operator is told.
Failure failureOf(CURLcode code);
unsigned errorNumberOf(Failure failure);

}  // namespace tavonel::net
