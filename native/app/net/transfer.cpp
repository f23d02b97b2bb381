/*
 * Gives a curl handle the shared rules for certificates, time-outs and stopping, then turns curl's
 * result into words for the operator. A CURLcode becomes a Failure, the Failure an error number,
 * and the number a sentence, so callers can pass on the number alone.
 */
#include "app/net/transfer.h"
#include "app/shell/helpers.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>

namespace tavonel::net {

namespace {

// The system's store as a folder of certificates by hash, which OpenSSL reads a certificate at a time
// as a chain asks for one.
constexpr const char* kSystemCaFolder = "/etc/ssl/certs";

// A non-zero return makes curl end the transfer with CURLE_ABORTED_BY_CALLBACK, which failureOf
// maps to Aborted. A null flag means the transfer cannot be stopped this way.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* flag = static_cast<const std::atomic<bool>*>(user);
  return flag && flag->load() ? 1 : 0;
}

}  // namespace

void curlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The abort flag is kept as a pointer, so it must outlive the transfer; curl copies the user agent
// string.
void setTransferRules(CURL* c, const std::string& userAgent, long connectMs, long silenceMs, long bufferBytes,
                      const std::atomic<bool>* abort) {
  curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent.c_str());
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // A test's CA beside the system's store. The store stays a folder, so a connection reads the one
  // certificate file instead of parsing every certificate of the system again.
  if (const std::string extra = extraCaFile(); !extra.empty()) {
    curl_easy_setopt(c, CURLOPT_CAINFO, extra.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, kSystemCaFolder);
  }
  // At least 1, because curl reads 0 as its own default time-out and not as no wait.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, connectMs));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Curl counts silence in whole seconds, so the value is rounded up: 1000 ms gives 1, 1001 gives
  // 2. Zero would switch the check off, so 0 or less also becomes 1 second.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, (std::max(1L, silenceMs) + 999) / 1000));
  // Keeps curl from using signals for time-outs, which does not go together with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, bufferBytes);
  // Curl calls the progress function only while this is 0.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(abort));
}

Failure failureOf(CURLcode code) {
  switch (code) {
    case CURLE_OK: return Failure::None;
    // Both the connect limit and the silence limit end with this code.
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
    // Neither case has a network error to report.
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
    // Also the answer for 0 and for any number not listed.
    default: return "the connection to the server broke off";
  }
}

}  // namespace tavonel::net
