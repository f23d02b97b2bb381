/*
 * Finds servers and keys for the enabled destinations that stream through a signed-in account.
 * prepareAccounts walks the list in order and hands each destination to its platform's routine,
 * which yields either an entry or a reason; a failure is noted and the walk goes on.
 * applyPreparedDestinations later matches the entries to destinations by id. The Restream and
 * Twitch routines share one path: get an access token, ask for the key, and let finishKey turn the
 * answer into an entry or a sentence.
 */
#include "app/services/accounts/platforms.h"

#include "app/services/accounts/connections.h"
#include "app/net/http.h"
#include "app/net/json_http.h"
#include "app/services/streaming/streaming.h"
#include "app/shell/helpers.h"

namespace tavonel::accounts {

using json = nlohmann::json;

std::string youTubeBase() { return net::baseAddress("youtube", "https://www.googleapis.com/youtube/v3"); }
std::string restreamBase() { return net::baseAddress("restream", "https://api.restream.io/v2"); }
std::string twitchBase() { return net::baseAddress("twitch", "https://api.twitch.tv/helix"); }
std::string facebookBase() { return net::baseAddress("facebook", "https://graph.facebook.com/v21.0"); }
std::string sctvBase() { return net::baseAddress("sctv", "https://admin.streamingchurch.tv"); }

bool hasInnerBlank(const std::string& key) { return key.find_first_of(" \t\r\n") != std::string::npos; }

namespace {

// 0 stands for no account: a missing member gives it, and so does one that is not an integer, such
// as the text "12".
int64_t connectionOf(const json& d) {
  const auto it = d.find("account");
  return it != d.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

bool prepareStreamingChurch(const json& d, PreparedDestination& entry, std::string& reason) {
  std::vector<SctvChannel> channels;
  if (!sctvSignIn(net::jsonText(d, "sctvUser"), net::jsonText(d, "sctvPass"), channels, reason)) return false;
  const std::string chosen = net::jsonText(d, "sctvChannel");
  bool found = false;
  for (const SctvChannel& c : channels) {
    // The list from sctvSignIn holds no id twice, so at most one channel matches and the loop
    // needs no early end.
    if (c.id != chosen) continue;
    entry.ingestServer = c.server;
    entry.ingestKey = c.key;
    found = true;
  }
  if (!found)
    reason = "The chosen channel is no longer on this StreamingChurch account. Pick one again in Settings → "
             "Destinations.";
  return found;
}

}  // namespace

Prepared prepareAccounts(const json& destinations, const net::ServiceApiClient& service) {
  Prepared out;
  if (!destinations.is_array()) return out;
  for (const json& d : destinations) {
    if (!d.is_object()) continue;
    // Only an explicit false switches a destination off; a missing or non-boolean member counts as
    // enabled.
    if (const auto e = d.find("enabled"); e != d.end() && e->is_boolean() && !e->get<bool>()) continue;
    if (!streaming::usesPlatformAccount(d)) continue;
    PreparedDestination entry;
    entry.destinationId = net::jsonText(d, "id");
    std::string reason;
    const std::string platform = net::jsonText(d, "platform");
    const int64_t account = connectionOf(d);
    bool ok = false;
    if (platform == "youtube") ok = prepareYouTubeStream(d, account, service, entry, reason);
    else if (platform == "restream") ok = prepareRestreamKey(account, service, entry, reason);
    else if (platform == "twitch") ok = prepareTwitchKey(account, service, entry, reason);
    else if (platform == "facebook") ok = prepareFacebookLive(d, account, service, entry, reason);
    else if (platform == "streamingchurch") ok = prepareStreamingChurch(d, entry, reason);
    // A routine that failed may have filled part of the entry, so the entry is kept only on
    // success.
    if (ok) out.entries.push_back(entry);
    else out.errorLines.push_back(streaming::destinationName(d) + ": " + reason);
  }
  return out;
}

json applyPreparedDestinations(const json& destinations, const std::vector<PreparedDestination>& prepared) {
  // Anything but an array becomes an empty array, so the caller gets a list in every case.
  json out = destinations.is_array() ? destinations : json::array();
  for (json& d : out) {
    if (!d.is_object()) continue;
    const std::string id = net::jsonText(d, "id");
    for (const PreparedDestination& p : prepared) {
      if (p.destinationId != id) continue;
      std::string server = p.ingestServer;
      if (!server.empty() && server.back() != '/') server += '/';
      d["server"] = server + "{key}";
      d["key"] = p.ingestKey;
    }
  }
  return out;
}

// Restream and Twitch: one request each for the account's key; the ingest is the preset's own.
namespace {

std::string presetIngest(const char* preset) {
  std::string url = streaming::findPlatformPreset(preset).urlTemplate;
  const std::string tail = "/{key}";
  if (url.size() >= tail.size() && url.compare(url.size() - tail.size(), tail.size(), tail) == 0)
    url.erase(url.size() - tail.size());
  return url;
}

bool finishKey(const char* platform, const char* preset, const net::HttpJsonResult& a, const std::string& key,
               int64_t account, PreparedDestination& entry, std::string& reason) {
  // With a 401 the platform has refused this token, so it is dropped before the reason is worded.
  if (a.httpStatus == 401) forgetPlatformToken(account);
  // Both callers pass a key only for HTTP 200. A 200 whose key was missing or unusable therefore
  // falls through to the last sentence and is reported with its status.
  if (!key.empty()) {
    entry.ingestServer = presetIngest(preset);
    entry.ingestKey = key;
    return true;
  }
  const std::string name = platform;
  if (a.httpStatus == 401) reason = "The " + name + " sign-in has expired. Sign in again in Settings → Destinations.";
  else if (a.httpStatus == 0) reason = name + " could not be reached (" + a.transportError + ").";
  else reason = name + " did not give a stream key (HTTP " + std::to_string(a.httpStatus) + ").";
  return false;
}

std::string usableKey(const json& holder, const char* member) {
  // Blanks at the ends are trimmed, blanks inside refuse the key: " abc " gives "abc", "ab c"
  // gives an empty string, which callers treat as no key.
  const std::string key = net::trimBlanks(net::jsonText(holder, member));
  return hasInnerBlank(key) ? std::string() : key;
}

}  // namespace

std::string restreamStreamKey(const json& answer) { return usableKey(answer, "streamKey"); }

std::string twitchStreamKey(const json& answer) {
  if (!answer.is_object()) return {};
  const auto data = answer.find("data");
  // The key sits in the first element of "data"; the empty check must come before that element is
  // read.
  if (data == answer.end() || !data->is_array() || data->empty()) return {};
  return usableKey((*data)[0], "stream_key");
}

bool prepareRestreamKey(int64_t account, const net::ServiceApiClient& service, PreparedDestination& entry,
                        std::string& reason) {
  const PlatformToken t = platformAccessToken(service, account, reason);
  // Without a token no request is made, and the reason handed to platformAccessToken goes back to
  // the caller.
  if (t.accessToken.empty()) return false;
  const net::HttpJsonResult a =
      net::httpJson("GET", restreamBase() + "/user/streamKey", nullptr, t.accessToken, "application/json");
  const std::string key = a.httpStatus == 200 ? restreamStreamKey(a.parsed) : std::string();
  return finishKey("Restream", "restream", a, key, account, entry, reason);
}

bool prepareTwitchKey(int64_t account, const net::ServiceApiClient& service, PreparedDestination& entry,
                      std::string& reason) {
  const PlatformToken t = platformAccessToken(service, account, reason);
  if (t.accessToken.empty()) return false;
  // Twitch wants the client id the token was issued to in a header beside the token, and the
  // channel's own id in the query.
  const net::HttpJsonResult a =
      net::httpJson("GET", twitchBase() + "/streams/key?broadcaster_id=" + percentEncode(t.accountId), nullptr,
                    t.accessToken, "application/json", {{"Client-Id", t.clientId}});
  const std::string key = a.httpStatus == 200 ? twitchStreamKey(a.parsed) : std::string();
  return finishKey("Twitch", "twitch", a, key, account, entry, reason);
}

}  // namespace tavonel::accounts
