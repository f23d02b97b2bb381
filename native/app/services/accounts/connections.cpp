/*
 * Connection calls pass through platformRequest, so a caller gets one JSON object whether the
 * request worked or not. Tokens go a longer way: platformTokenText asks platformAccessToken, which
 * asks the shared TokenCache, and that answers from its map or posts for a new token and stores
 * it. disconnectPlatform clears the cached token too, so a removed connection is not served from
 * memory.
 */
#include "app/services/accounts/connections.h"

#include "app/net/json_http.h"
#include "app/shell/helpers.h"

namespace tavonel::accounts {

using json = nlohmann::json;

namespace {

json machineBody() { return json{{"machine_id", net::machineId()}}; }

}  // namespace

json platformRequest(const net::ServiceApiClient& client, const std::string& method, const std::string& path,
                     const std::optional<json>& body) {
  net::ServiceResult r = client.request(method, path, body, true);
  if (r.ok) return std::move(r.json);
  return json{{"ok", false}, {"code", r.code}, {"error", r.message}};
}

json listPlatforms(const net::ServiceApiClient& client) {
  return platformRequest(client, "GET", "/platforms?machine_id=" + net::machineId(), std::nullopt);
}

json connectPlatform(const net::ServiceApiClient& client, const std::string& platform) {
  // The id comes from the service's own list; encoded all the same, so it can only name a platform.
  return platformRequest(client, "POST", "/platforms/" + percentEncode(platform) + "/connect", machineBody());
}

json disconnectPlatform(const net::ServiceApiClient& client, int64_t connection) {
  // Dropped before the request, so the token is gone from the cache even when the DELETE fails; a
  // connection that stays then costs one new token request.
  forgetPlatformToken(connection);
  return platformRequest(client, "DELETE", "/platforms/connections/" + std::to_string(connection), machineBody());
}

// The lock is free during the request, so two threads that miss together each fetch a token and
// the later store stays. `error` is written only on failure.
PlatformToken TokenCache::get(const net::ServiceApiClient& client, int64_t connection, std::string& error) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = tokens_.find(connection);
    if (it != tokens_.end() && now_() < it->second.expiresAt) return it->second;
  }
  const json answer =
      platformRequest(client, "POST", "/platforms/connections/" + std::to_string(connection) + "/token", machineBody());
  const std::string access = net::jsonText(answer, "access_token");
  const auto ok = answer.find("ok");
  // A successful call hands back the service's body unchecked, so `ok` is tested for presence and
  // type first: get<bool> throws on any other type.
  if (ok == answer.end() || !ok->is_boolean() || !ok->get<bool>() || access.empty()) {
    error = net::jsonText(answer, "error");
    if (error.empty()) error.append(net::kServiceHost).append(" did not give a sign-in for this account.");
    return {};
  }
  const auto c = answer.find("connection");
  const json connectionObject = c != answer.end() && c->is_object() ? *c : json::object();
  // The lifetime counts from the moment the answer is here: a token received at 100 s is reused
  // until just before 3100 s.
  PlatformToken t{access, net::jsonText(answer, "client_id"), net::jsonText(connectionObject, "account_id"),
                  now_() + kTokenLifetime};
  std::lock_guard<std::mutex> hold(lock_);
  tokens_[connection] = t;
  return t;
}

void TokenCache::forget(int64_t connection) {
  std::lock_guard<std::mutex> hold(lock_);
  tokens_.erase(connection);
}

TokenCache& platformTokens() {
  static TokenCache* cache = new TokenCache();  // outlives worker threads still running at exit
  return *cache;
}

PlatformToken platformAccessToken(const net::ServiceApiClient& client, int64_t connection, std::string& error) {
  return platformTokens().get(client, connection, error);
}

std::string platformTokenText(const net::ServiceApiClient& client, int64_t connection, std::string& error) {
  return platformAccessToken(client, connection, error).accessToken;
}

void forgetPlatformToken(int64_t connection) { platformTokens().forget(connection); }

}  // namespace tavonel::accounts
