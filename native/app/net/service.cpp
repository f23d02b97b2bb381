/*
 * Sends JSON requests to the web service, turns each outcome into a `ServiceResult`, and derives
 * the id that names this machine. `request` builds the address and fetches the token; `send`
 * checks the address, performs the exchange and reads the answer. A failure carries a code and a
 * sentence, the service's own where it sent them. Separately, `machineId` hashes a basis read from
 * the system and keeps the result for the life of the process.
 */
#include "app/net/service.h"

#include <unistd.h>

#include <array>
#include <fstream>
#include <iterator>

#include <openssl/evp.h>

#include "app/net/http.h"
#include "sys/hex.h"

namespace tavonel::net {

using json = nlohmann::json;

namespace {

constexpr const char* kPlainHttpRefused = "The web service must use a secure (https) address.";
constexpr size_t kAnswerCap = 8u << 20;

ServiceResult failed(const std::string& code, std::string message) {
  ServiceResult r;
  r.code = code;
  r.message = std::move(message);
  return r;
}

// Statuses not listed, such as 401 or 500, become E_SERVICE, and so does a 2xx answer whose body
// lacks "ok": true and an error code of its own.
std::string codeForStatus(long status) {
  if (status == 400 || status == 422) return "E_INVALID";
  if (status == 429) return "E_RATE_LIMIT";
  if (status == 404 || status == 405) return "E_NOT_FOUND";
  return "E_SERVICE";
}

bool isLocalHttp(const std::string& url) {
  return url.rfind("http://", 0) == 0 && addressAllowed(url, true);
}

}  // namespace

std::string serviceErrorText(const std::string& code) {
  const std::string host = kServiceHost;
  if (code == "E_NETWORK") return "Could not reach " + host + ". Check your internet connection.";
  if (code == "E_TIMEOUT") return host + " did not respond. Try again when your connection is stable.";
  if (code == "E_SERVICE") return host + " is temporarily unavailable. Try again shortly.";
  if (code == "E_RATE_LIMIT") return "Too many attempts from this network. Wait a minute and try again.";
  if (code == "E_INVALID") return "The service did not accept the request.";
  if (code == "E_NOT_FOUND") return "The service did not know this request. Update Tavonel.";
  if (code == "E_ZOOM_DISABLED") return "Zoom is not available yet.";
  if (code == "E_ZOOM_NOT_CONNECTED") return "Connect your Zoom account first.";
  return "The request failed (" + code + ").";
}

ServiceResult serviceFailure(const std::string& code) { return failed(code, serviceErrorText(code)); }

std::string serviceBase() { return baseAddress("service", kServiceBase); }

ServiceResult ServiceApiClient::request(const std::string& method, const std::string& path,
                                        const std::optional<json>& body, bool authorised) const {
  // Trailing slashes are dropped because `path` brings its own: a base ending in /v1/ and the path
  // /x give /v1/x.
  std::string url = base.empty() ? serviceBase() : base;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return send(method, url + path, body, authorised && token ? token() : std::string());
}

ServiceResult ServiceApiClient::send(const std::string& method, const std::string& url,
                                     const std::optional<json>& body, const std::string& bearer) const {
  if (!addressAllowed(url, true)) {
    const bool plain = url.rfind("http://", 0) == 0 && addressAllowed("https://" + url.substr(7), false);
    return failed("E_SERVICE", plain ? kPlainHttpRefused : serviceErrorText("E_SERVICE"));
  }
  Request r;
  r.method = method;
  r.url = url;
  r.phaseMs = phaseMs;
  r.maxBody = kAnswerCap;
  r.allowLocalHttp = isLocalHttp(url);
  r.headers.push_back({"Accept", "application/json"});
  if (body) {
    r.headers.push_back({"Content-Type", "application/json"});
    // The replace handler puts a replacement character where the text is not valid UTF-8; by
    // default dump would throw.
    r.body = body->dump(-1, ' ', false, json::error_handler_t::replace);
  }
  if (!bearer.empty()) r.headers.push_back({"Authorization", "Bearer " + bearer});
  const Response a = perform(r);
  if (a.status == 0) return serviceFailure(a.failure == Failure::Timeout ? "E_TIMEOUT" : "E_NETWORK");
  // With exceptions off, a body that is not JSON gives a discarded value. That is not an object,
  // so it ends in the failure part below even with status 200.
  json answer = json::parse(a.body, nullptr, false);
  if (a.status >= 200 && a.status < 300 && answer.is_object()) {
    const auto ok = answer.find("ok");
    // The type is tested first because get<bool> throws on other types; "ok": 1 therefore counts
    // as a failure.
    if (ok != answer.end() && ok->is_boolean() && ok->get<bool>()) {
      ServiceResult s;
      s.ok = true;
      s.json = std::move(answer);
      return s;
    }
  }
  json error = json::object();
  if (answer.is_object()) {
    const auto e = answer.find("error");
    if (e != answer.end() && e->is_object()) error = *e;
  }
  std::string code = codeForStatus(a.status);
  // Code and message are taken independently. A 429 answer without an error object gives
  // E_RATE_LIMIT and its sentence; a service code without a message gets the sentence for that
  // code.
  if (const auto c = error.find("code"); c != error.end() && c->is_string()) code = c->get<std::string>();
  if (const auto m = error.find("message"); m != error.end() && m->is_string()) return failed(code, m->get<std::string>());
  return serviceFailure(code);
}

std::string sha256Hex(std::string_view bytes) {
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) digest.fill(0);
  return sys::lowerHex(digest.data(), digest.size());
}

std::string machineIdOf(const std::string& basis) { return sha256Hex("v2|win32|x64|" + basis).substr(0, 32); }

std::string MachineIdentity::get() {
  // If `read_` throws, the flag stays unset and the next caller tries again. `value_` is written
  // only in here, so copying it afterwards needs no lock.
  std::call_once(once_, [this] { value_ = machineIdOf(read_ ? read_() : std::string("host:PC")); });
  return value_;
}

std::string systemIdentityBasis(const std::string& machineIdFile, const std::string& dbusIdFile) {
  for (const std::string& path : {machineIdFile, dbusIdFile}) {
    std::ifstream in(path, std::ios::binary);
    // A file that is missing or cannot be opened reads as empty text, so the loop goes on to the
    // next path.
    std::string text(std::istreambuf_iterator<char>(in), {});
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!text.empty()) return text;
  }
  // The zeroed buffer and the size passed one short keep the name terminated.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "host:PC";
  return std::string("host:") + name;
}

std::string machineId() {
  // Never freed: a task on a worker thread may still ask while the program ends.
  static MachineIdentity* identity = new MachineIdentity([] { return systemIdentityBasis(); });
  return identity->get();
}

}  // namespace tavonel::net
