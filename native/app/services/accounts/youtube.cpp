/*
 * Prepares a YouTube channel for one Go Live. prepareYouTubeStream gets an access token, picks a
 * reusable stream from the channel's list or makes one, creates a fresh broadcast, binds the two
 * and hands back the ingest address, key and watch link. The other functions build the request
 * bodies and read the answers. A refused call ends the sequence through failWith, which leaves a
 * sentence for the user in reason.
 */
#include <ctime>

#include "app/services/accounts/connections.h"
#include "app/services/accounts/live_tv.h"
#include "app/services/accounts/platforms.h"
#include "app/net/json_http.h"
#include "app/shell/helpers.h"
#include "app/shell/log.h"
#include "app/shell/text.h"
#include "app/shell/json_read.h"

namespace tavonel::accounts {

using json = nlohmann::json;

namespace {

// Counted in bytes, not characters: with two-byte letters, 100 bytes hold only 50 of them.
constexpr size_t kYoutubeTitleBytes = 100;

// Returns false in every case, so a caller can end with "return failWith(...)". A 401 also drops
// the account's token, since YouTube has just refused it. Status 0 means no HTTP answer arrived,
// so the transport's own error text is used.
bool failWith(const net::HttpJsonResult& a, int64_t account, std::string& reason) {
  if (a.httpStatus == 401) forgetPlatformToken(account);
  reason = a.httpStatus == 0 ? "YouTube could not be reached (" + a.transportError + ")."
                             : youTubeErrorText(a.httpStatus, a.parsed);
  return false;
}

}  // namespace

// Formats the current time in UTC. gmtime_r writes into the local tm, so calls from several
// threads don't share a buffer.
std::string utcNowText(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char out[64] = {0};
  // strftime gives 0 when the text doesn't fit into the 64 bytes, and the buffer is then
  // unspecified, so an empty text is returned instead.
  if (std::strftime(out, sizeof out, format, &tm) == 0) return {};
  return out;
}

// Goes from the most specific cause to the least: YouTube's reason code, then the status, then its
// message, then the bare status. Only the first entry of "errors" is read.
std::string youTubeErrorText(uint32_t status, const json& answer) {
  std::string reason;
  const json& err = jsonObjectMember(answer, "error");
  if (const auto errors = err.find("errors");
      errors != err.end() && errors->is_array() && !errors->empty() && (*errors)[0].is_object())
    reason = net::jsonText((*errors)[0], "reason");
  const std::string message = net::jsonText(err, "message");
  if (reason == "liveStreamingNotEnabled")
    return "Live streaming is not turned on for this YouTube channel. Turn it on in YouTube Studio (it can take up "
           "to 24 hours the first time), then try again.";
  // Has to come before the 403 test: YouTube sends quota errors with status 403 too, and they
  // would otherwise tell the user to sign in again.
  if (reason == "quotaExceeded" || reason == "rateLimitExceeded" || reason == "userRateLimitExceeded")
    return "YouTube is limiting requests right now. Try again in a few minutes.";
  if (reason == "insufficientPermissions" || status == 403)
    return "YouTube did not allow this. Sign in to the channel again in Settings → Destinations and allow managing "
           "your YouTube account.";
  if (status == 401) return "The YouTube sign-in has expired. Sign in again in Settings → Destinations.";
  if (!message.empty()) return "YouTube refused the broadcast: " + message;
  return "YouTube refused the broadcast (HTTP " + std::to_string(status) + ").";
}

// Writes address and key even when it returns false, so they may be used only after true. Both
// must be present, and the address must be RTMP or RTMPS.
bool youTubeIngestAddress(const json& stream, std::string& address, std::string& key) {
  const json& info = jsonObjectMember(jsonObjectMember(stream, "cdn"), "ingestionInfo");
  address = net::trimBlanks(net::jsonText(info, "ingestionAddress"));
  key = net::trimBlanks(net::jsonText(info, "streamName"));
  return !address.empty() && !key.empty() && (startsWith(address, "rtmp://") || startsWith(address, "rtmps://"));
}

// Returns a copy of the first stream that fits, or null, which tells the caller to make one. A
// malformed list or entry counts as no match, not as an error.
json findReusableYouTubeStream(const json& list) {
  if (!list.is_object()) return nullptr;
  const auto items = list.find("items");
  if (items == list.end() || !items->is_array()) return nullptr;
  for (const json& s : *items) {
    if (!s.is_object()) continue;
    // Must stay equal to the title in youTubeStreamBody. If the two differ, the stream made last
    // time isn't found and each Go Live makes another.
    if (net::jsonText(jsonObjectMember(s, "snippet"), "title") != "Tavonel") continue;
    if (lowerAscii(net::jsonText(jsonObjectMember(s, "cdn"), "ingestionType")) != "rtmp") continue;
    const json& details = jsonObjectMember(s, "contentDetails");
    // Only an explicit false rules a stream out; a missing or non-boolean isReusable passes.
    if (const auto r = details.find("isReusable"); r != details.end() && r->is_boolean() && !r->get<bool>()) continue;
    std::string address, key;
    if (youTubeIngestAddress(s, address, key)) return s;
  }
  return nullptr;
}

std::string youTubePrivacy(const json& destination) {
  const std::string p = net::jsonText(destination, "ytPrivacy");
  // Any other value, a missing one included, becomes unlisted, so a damaged setting never makes a
  // broadcast public.
  return p == "public" || p == "private" || p == "unlisted" ? p : "unlisted";
}

std::string youTubeBroadcastTitle(const json& destination, const std::string& date) {
  const std::string title = net::trimBlanks(net::jsonText(destination, "ytTitle"));
  // A title of blanks only counts as none. The two escaped bytes are the UTF-8 middle dot; the
  // date appears only in this default title.
  return title.empty() ? "Live with Tavonel \xC2\xB7 " + date : title;
}

json youTubeStreamBody() {
  // Frame rate and resolution are variable, so the same stream can be used again after the user
  // changes the output size or rate.
  return json{{"snippet",
               {{"title", "Tavonel"},
                {"description", "The stream Tavonel sends to. Each Go Live makes a new broadcast on it."}}},
              {"cdn", {{"frameRate", "variable"}, {"ingestionType", "rtmp"}, {"resolution", "variable"}}},
              {"contentDetails", {{"isReusable", true}}}};
}

// startTime has to be a UTC time in the ISO form ending in Z. With auto start and auto stop,
// YouTube takes the broadcast live when data arrives and ends it when the data stops, so no
// further call is made here to change its state.
json youTubeBroadcastBody(const std::string& title, const std::string& startTime, const std::string& privacy,
                          bool madeForKids) {
  return json{{"snippet", {{"title", cutOnCharacter(title, kYoutubeTitleBytes)}, {"scheduledStartTime", startTime}}},
              {"status", {{"privacyStatus", privacy}, {"selfDeclaredMadeForKids", madeForKids}}},
              {"contentDetails",
               {{"enableAutoStart", true},
                {"enableAutoStop", true},
                {"enableDvr", true},
                {"latencyPreference", "normal"}}}};
}

// Returns true only with entry filled in. On false, entry is as the caller passed it, because its
// fields are written after the last request has succeeded.
bool prepareYouTubeStream(const json& destination, int64_t account, const net::ServiceApiClient& service,
                          PreparedDestination& entry, std::string& reason) {
  const PlatformToken t = platformAccessToken(service, account, reason);
  if (t.accessToken.empty()) return false;
  const std::string base = youTubeBase();
  // All requests share the base address and token; nullptr stands for a request without a JSON
  // body, as in the list and the bind.
  auto call = [&](const char* method, const std::string& path, const json& body) {
    return net::httpJson(method, base + path, body, t.accessToken, "application/json");
  };
  const net::HttpJsonResult list =
      call("GET", "/liveStreams?part=id,snippet,cdn,contentDetails&mine=true&maxResults=50", nullptr);
  if (list.httpStatus != 200) return failWith(list, account, reason);
  json stream = findReusableYouTubeStream(list.parsed);
  if (stream.is_null()) {
    const net::HttpJsonResult made = call("POST", "/liveStreams?part=snippet,cdn,contentDetails", youTubeStreamBody());
    if (made.httpStatus != 200) return failWith(made, account, reason);
    stream = made.parsed;
    logInfo("[youtube] made the Tavonel stream on the channel");
  }
  std::string address, key;
  // A reused stream has already passed this check, but a newly made one has not. Checking before
  // the broadcast is created keeps a missing address from leaving an unusable broadcast on the
  // channel.
  if (!youTubeIngestAddress(stream, address, key)) {
    reason = "YouTube did not give an address to stream to. Try again in a minute.";
    return false;
  }
  const std::string title = youTubeBroadcastTitle(destination, utcNowText("%Y-%m-%d %H:%M"));
  const auto kids = destination.find("ytKids");
  // Only a true boolean declares the broadcast made for kids; anything else the editor never writes.
  const bool madeForKids = kids != destination.end() && kids->is_boolean() && kids->get<bool>();
  const std::string privacy = youTubePrivacy(destination);
  const net::HttpJsonResult broadcast =
      call("POST", "/liveBroadcasts?part=snippet,status,contentDetails",
           youTubeBroadcastBody(title, utcNowText("%Y-%m-%dT%H:%M:%SZ"), privacy, madeForKids));
  if (broadcast.httpStatus != 200) return failWith(broadcast, account, reason);
  const std::string broadcastId = net::jsonText(broadcast.parsed, "id");
  const std::string streamId = net::jsonText(stream, "id");
  // Ties the new broadcast to the stream; without it, data sent to the ingest address would not
  // reach this broadcast. Both ids go into the query, hence the encoding.
  const net::HttpJsonResult bind = call(
      "POST", "/liveBroadcasts/bind?part=id,contentDetails&id=" + percentEncode(broadcastId) + "&streamId=" +
                  percentEncode(streamId),
      nullptr);
  if (bind.httpStatus != 200) return failWith(bind, account, reason);
  entry.ingestServer = address;
  entry.ingestKey = key;
  entry.broadcastId = broadcastId;
  entry.watchUrl.assign(kYouTubeShortLink).append("/").append(broadcastId);
  entry.chatId = net::jsonText(jsonObjectMember(broadcast.parsed, "snippet"), "liveChatId");
  logInfo("[youtube] broadcast " + broadcastId + " \"" + title + "\" (" + privacy + ") starts with the stream");
  return true;
}

}  // namespace tavonel::accounts
