#pragma once
// Go Live through signed-in accounts: each destination that gets its stream address from a platform
// asks that platform for it when the operator goes live, so nothing has to be pasted, and a platform
// that fails costs only its own destination.
//
//   prepareAccounts            every enabled account destination, in order: an entry with server and key,
//                              or "Name: reason"
//   applyPreparedDestinations  a copy of the destinations with the prepared servers ("…/{key}") and keys
//   prepareYouTubeStream       the reusable "Tavonel" stream (made when missing) and a new broadcast on it
//   prepareRestreamKey / prepareTwitchKey   the account's stream key at the platform's fixed ingest
//   prepareFacebookLive        a new live video on the profile or a managed Page
//   listFacebookPages          the Pages an account manages, for the destination editor
//   sctvSignIn / sctvChannelList  a StreamingChurch account's channels, read from XML or JSON
//
// Everything that asks a platform blocks for its web requests: worker threads only. The platforms' base
// addresses are TAVONEL_BASE_YOUTUBE, _RESTREAM, _TWITCH, _FACEBOOK and _SCTV when set (the tests'
// fakes). No log line carries a token, a key, a password or an address with a token in its query.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/net/service.h"
#include "app/services/accounts/accounts.h"

namespace tavonel::accounts {

Prepared prepareAccounts(const nlohmann::json& destinations, const net::ServiceApiClient& service);
nlohmann::json applyPreparedDestinations(const nlohmann::json& destinations,
                                         const std::vector<PreparedDestination>& prepared);

std::string restreamBase();
std::string twitchBase();
std::string facebookBase();
std::string sctvBase();
inline constexpr const char* kYouTubeShortLink = "https://youtu.be";

// YouTube.
bool prepareYouTubeStream(const nlohmann::json& destination, int64_t account, const net::ServiceApiClient& service,
                          PreparedDestination& entry, std::string& reason);
nlohmann::json findReusableYouTubeStream(const nlohmann::json& list);
bool youTubeIngestAddress(const nlohmann::json& stream, std::string& address, std::string& key);
std::string youTubePrivacy(const nlohmann::json& destination);
std::string youTubeBroadcastTitle(const nlohmann::json& destination, const std::string& date);
nlohmann::json youTubeStreamBody();
nlohmann::json youTubeBroadcastBody(const std::string& title, const std::string& startTime, const std::string& privacy,
                                    bool madeForKids);
std::string utcNowText(const char* format);

// Restream and Twitch.
bool prepareRestreamKey(int64_t account, const net::ServiceApiClient& service, PreparedDestination& entry,
                        std::string& reason);
bool prepareTwitchKey(int64_t account, const net::ServiceApiClient& service, PreparedDestination& entry,
                      std::string& reason);
std::string restreamStreamKey(const nlohmann::json& answer);
std::string twitchStreamKey(const nlohmann::json& answer);

// Facebook.
bool prepareFacebookLive(const nlohmann::json& destination, int64_t account, const net::ServiceApiClient& service,
                         PreparedDestination& entry, std::string& reason);
nlohmann::json listFacebookPages(int64_t account, const net::ServiceApiClient& service);
std::string facebookErrorText(uint32_t status, const nlohmann::json& answer);
bool splitStreamUrl(const nlohmann::json& answer, std::string* server, std::string* key);
nlohmann::json facebookLiveVideoBody(const std::string& title, const std::string& description);

// StreamingChurch.
struct SctvAnswer {
  std::vector<SctvChannel> channels;
  bool understood = false, authFailed = false;
  std::string errorCode, errorMessage;
};

nlohmann::json sctvChannelList(const std::string& user, const std::string& password);
SctvAnswer readSctvAnswer(const std::string& text);
std::string sctvLoginQuery(const std::string& user, const std::string& password);
SctvChannel makeSctvChannel(std::string id, std::string name, std::string server, std::string key,
                            const std::string& user, const std::string& password, size_t position);
std::vector<SctvChannel> filterSctvChannels(const std::vector<SctvChannel>& channels);
std::string sctvXmlAttribute(const std::string& attributes, const std::string& name);
std::string sctvXmlChild(const std::string& content, const std::string& name);
std::string sctvXmlText(const std::string& raw);

// A stream key with a blank inside cannot be sent: the platform readers refuse it.
bool hasInnerBlank(const std::string& key);

}  // namespace tavonel::accounts
