#pragma once
// Platform connections through the maker's web service: the operator signs in to YouTube, Restream,
// Twitch or Facebook in the browser, the service keeps the connection for this machine, and the
// program lists, starts, removes and borrows access tokens of those connections.
//
//   platformRequest      one authorised call; a failure becomes {"ok": false, "code", "error"}
//   listPlatforms / connectPlatform / disconnectPlatform    the service's three connection calls
//   TokenCache           access tokens by connection id, reused for 3000 s, dropped on a 401 or a
//                        sign-out; platformAccessToken / forgetPlatformToken use the program's one cache
//
// Everything here blocks for the length of a web request: call it on a worker thread. The cache's lock
// is held only to look up or store, never during a request.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/net/service.h"
#include "app/services/accounts/accounts.h"
#include "sys/clock.h"

namespace tavonel::accounts {

nlohmann::json platformRequest(const net::ServiceApiClient& client, const std::string& method, const std::string& path,
                               const std::optional<nlohmann::json>& body);
nlohmann::json listPlatforms(const net::ServiceApiClient& client);
nlohmann::json connectPlatform(const net::ServiceApiClient& client, const std::string& platform);
nlohmann::json disconnectPlatform(const net::ServiceApiClient& client, int64_t connection);

using SteadyTime = std::chrono::steady_clock::time_point;

struct PlatformToken {
  std::string accessToken, clientId, accountId;
  SteadyTime expiresAt{};
};

inline constexpr std::chrono::seconds kTokenLifetime{3000};

class TokenCache {
 public:
  explicit TokenCache(std::function<SteadyTime()> now = [] { return sys::realClock().now(); })
      : now_(std::move(now)) {}
  // A cached token younger than 3000 s, else a new one from the service; an empty record and a
  // sentence in `error` when there is none.
  PlatformToken get(const net::ServiceApiClient& client, int64_t connection, std::string& error);
  void forget(int64_t connection);

 private:
  std::function<SteadyTime()> now_;
  std::mutex lock_;
  std::map<int64_t, PlatformToken> tokens_;
};

TokenCache& platformTokens();
PlatformToken platformAccessToken(const net::ServiceApiClient& client, int64_t connection, std::string& error);

}  // namespace tavonel::accounts
