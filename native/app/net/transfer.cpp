#include "app/net/transfer.h"
#include "app/shell/helpers.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>

namespace tavonel::net {

namespace {

constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";


// The system's bundle and the tests' CA in one blob, read once; empty when no extra CA is named, so
// curl keeps its own default store.
// Never freed: an exchange on a worker thread may still be using it while the program ends.
const std::string& caBlob() {
  static const std::string* blob = [] {
    const std::string extra = extraCaFile();
    if (extra.empty()) return new std::string();
    std::string pem = readWholeFile(kSystemBundle);
    if (!pem.empty() && pem.back() != '\n') pem += '\n';
    return new std::string(pem + readWholeFile(extra));
  }();
  return *blob;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* flag = static_cast<const std::atomic<bool>*>(user);
  return flag && flag->load() ? 1 : 0;
}

}  // namespace

void curlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void setTransferRules(CURL* c, const std::string& userAgent, long connectMs, long silenceMs, long bufferBytes,
                      const std::atomic<bool>* abort) {
  curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent.c_str());
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const std::string& blob = caBlob(); !blob.empty()) {
    curl_blob b{const_cast<char*>(blob.data()), blob.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &b);
  }
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, connectMs));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, (std::max(1L, silenceMs) + 999) / 1000));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, bufferBytes);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(abort));
}

Failure failureOf(CURLcode code) {
  switch (code) {
    case CURLE_OK: return Failure::None;
    case CURLE_OPERATION_TIMEDOUT: return Failure::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return Failure::Resolve;
    case CURLE_COULDNT_CONNECT: return Failure::Connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED: return Failure::Tls;
    case CURLE_ABORTED_BY_CALLBACK: return Failure::Aborted;
    default: return Failure::Other;
  }
}

unsigned errorNumberOf(Failure failure) {
  switch (failure) {
    case Failure::None:
    case Failure::NotAllowed: return 0;
    case Failure::Timeout: return kErrTimeout;
    case Failure::Resolve: return kErrNameNotResolved;
    case Failure::Connect: return kErrCannotConnect;
    case Failure::Tls: return kErrSecureFailure;
    case Failure::Aborted: return kErrAborted;
    case Failure::Other: return kErrConnection;
  }
  return kErrConnection;
}

std::string unreachableReason(unsigned errorNumber) {
  switch (errorNumber) {
    case kErrNameNotResolved:
      return "the server's name could not be found; this computer may be offline";
    case kErrCannotConnect:
      return "nothing answered at the server's address; this computer may be offline or the server down";
    case kErrTimeout: return "the server did not answer in time";
    case kErrSecureFailure: return "the secure connection failed because the server's certificate was not accepted";
    case kErrAborted: return "the transfer was stopped";
    default: return "the connection to the server broke off";
  }
}

}  // namespace tavonel::net
