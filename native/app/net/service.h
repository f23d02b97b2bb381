#pragma once
// The maker's web service: the one client for its calls (platform connections, the Live TV channel,
// later the Zoom sign-in and the update check), its failure sentences, and this machine's identity.
//
//   ServiceApiClient::request (method, path, body, authorised)  base address + path, one exchange
//   ServiceApiClient::send (method, url, body, token)           one exchange: 9 s per phase, no
//       redirects, https only (plain http only to exactly localhost / 127.0.0.1), at most 8 MiB of
//       answer. Success: a 2xx answer that is a JSON object with "ok" true. Failure: the service's
//       own "error" {"code", "message"} when it sent one, else a code from the status.
//   serviceErrorText (code)   the operator's sentence of a failure code
//   sha256Hex (bytes)         64 lower-case hex digits
//   machineId ()              32 hex digits naming this machine to the service, computed once
//
// The base address is TAVONEL_BASE_SERVICE when set (the tests' local fake), else kServiceBase.
// The account token is read through the client's `token` function on every authorised call and sent
// only as the Authorization header; no text this file gives or logs contains it.
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tavonel::net {

inline constexpr const char* kServiceHost = "tavonel.tv";
inline constexpr const char* kServiceBase = "https://tavonel.tv/api/v1";
inline constexpr long kServicePhaseMs = 9000;

struct ServiceResult {
  bool ok = false;
  std::string code;
  std::string message;
  nlohmann::json json;  // the answer on success, null on failure
};

std::string serviceErrorText(const std::string& code);
ServiceResult serviceFailure(const std::string& code);

struct ServiceApiClient {
  std::string base;                    // empty: the configured base address
  std::function<std::string()> token;  // the account token; unset or empty: no Authorization header
  long phaseMs = kServicePhaseMs;

  ServiceResult request(const std::string& method, const std::string& path, const std::optional<nlohmann::json>& body,
                        bool authorised) const;
  ServiceResult send(const std::string& method, const std::string& url, const std::optional<nlohmann::json>& body,
                     const std::string& token) const;
};

std::string serviceBase();

std::string sha256Hex(std::string_view bytes);

// "v2|win32|x64|" + basis: the first 32 digits of its SHA-256. The prefix is the service's own: it
// knows machines by it.
std::string machineIdOf(const std::string& basis);

// Computes the identity once, whoever asks first; every other caller waits for it and gets a copy.
class MachineIdentity {
 public:
  explicit MachineIdentity(std::function<std::string()> readBasis) : read_(std::move(readBasis)) {}
  std::string get();

 private:
  std::function<std::string()> read_;
  std::once_flag once_;
  std::string value_;
};

// The basis on this system: /etc/machine-id (else /var/lib/dbus/machine-id) as stored, without its
// line end; else "host:" + the host name; else "host:PC".
std::string systemIdentityBasis(const std::string& machineIdFile = "/etc/machine-id",
                                const std::string& dbusIdFile = "/var/lib/dbus/machine-id");
std::string machineId();

}  // namespace tavonel::net
