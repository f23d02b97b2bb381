#pragma once
// The maker's hosted Live TV channel: a destination of the managed preset streams to the ingest the web
// service gives for this machine, filled in just before Go Live.
//
//   LiveTvClient           fetchChannel / rename / rotateKey; remembers the last good answer and when
//   liveTvErrorText        the operator's sentence of a Live TV failure
//   liveTvChannelResult    whether Go Live may use the fresh answer, or a good one under 120 s old
//   applyLiveTvAnswer      a copy of the destinations with the ingest in every Live TV destination
//   hasEnabledLiveTvDestination / isLiveTvDestination
//
// The client's calls block for a web request (worker threads); lastAnswer is quick and any thread may
// ask it. The other functions keep no state.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/net/service.h"
#include "app/services/accounts/accounts.h"
#include "sys/clock.h"

namespace tavonel::accounts {

inline constexpr double kLiveTvFallbackSeconds = 120;

class LiveTvClient {
 public:
  explicit LiveTvClient(std::function<std::chrono::steady_clock::time_point()> now =
                            [] { return sys::realClock().now(); })
      : now_(std::move(now)) {}
  nlohmann::json request(const net::ServiceApiClient& client, const std::string& method, const std::string& path,
                         const std::optional<nlohmann::json>& body);
  nlohmann::json fetchChannel(const net::ServiceApiClient& client);
  nlohmann::json rename(const net::ServiceApiClient& client, const std::string& name);
  nlohmann::json rotateKey(const net::ServiceApiClient& client);
  // A copy of the last good answer (null when none); its age in seconds, or -1 when none.
  nlohmann::json lastAnswer(double* ageSeconds = nullptr);

 private:
  std::function<std::chrono::steady_clock::time_point()> now_;
  std::mutex lock_;
  nlohmann::json last_;
  std::chrono::steady_clock::time_point storedAt_{};
};

LiveTvClient& liveTvClient();

std::string liveTvErrorText(const std::string& code, const std::string& serviceMessage);
net::ServiceResult liveTvChannelResult(const nlohmann::json& fresh, const nlohmann::json& last, double ageSeconds);
nlohmann::json applyLiveTvAnswer(const nlohmann::json& destinations, const nlohmann::json& answer);
bool isLiveTvDestination(const nlohmann::json& destination);
bool hasEnabledLiveTvDestination(const nlohmann::json& destinations);

}  // namespace tavonel::accounts
