/*
 * Reads and changes the machine's Live TV channel and puts its ingest into the destinations. The
 * client's calls share one request method, which remembers each good answer with its time. At Go
 * Live, liveTvChannelResult picks the fresh answer or the remembered one, and applyLiveTvAnswer
 * writes the chosen ingest into a copy of the list.
 */
#include "app/services/accounts/live_tv.h"

#include "app/shell/json_read.h"
#include "app/services/streaming/streaming.h"
#include "app/shell/text.h"

namespace tavonel::accounts {

using json = nlohmann::json;

namespace {

json failure(const std::string& code, const std::string& sentence) {
  return json{{"ok", false}, {"code", code}, {"error", sentence}};
}

}  // namespace

json LiveTvClient::request(const net::ServiceApiClient& client, const std::string& method, const std::string& path,
                           const std::optional<json>& body) {
  net::ServiceResult r = client.request(method, path, body, true);
  if (!r.ok) {
    // A message equal to the general text for its code says nothing particular to Live TV, so it
    // is dropped and liveTvErrorText picks its own sentence; any other message is shown as it
    // came.
    const std::string own = r.message != net::serviceErrorText(r.code) ? r.message : std::string();
    return failure(r.code, liveTvErrorText(r.code, own));
  }
  std::lock_guard<std::mutex> hold(lock_);
  // Stored before the move below empties `r.json`. Good answers to a rename or key change are kept
  // too, so the fallback doesn't return to one from before the change. A failure leaves the
  // remembered answer alone.
  last_ = r.json;
  storedAt_ = now_();
  return std::move(r.json);
}

json LiveTvClient::fetchChannel(const net::ServiceApiClient& client) {
  return request(client, "GET", "/live-tv?machine_id=" + net::machineId(), std::nullopt);
}

json LiveTvClient::rename(const net::ServiceApiClient& client, const std::string& name) {
  return request(client, "POST", "/live-tv/name",
                 json{{"machine_id", net::machineId()}, {"name", cutOnCharacter(name, kChannelNameBytes)}});
}

json LiveTvClient::rotateKey(const net::ServiceApiClient& client) {
  return request(client, "POST", "/live-tv/rotate-key", json{{"machine_id", net::machineId()}});
}

// Answer and age are read under one lock, so they belong together even while a task stores a new
// answer.
json LiveTvClient::lastAnswer(double* ageSeconds) {
  std::lock_guard<std::mutex> hold(lock_);
  if (ageSeconds) {
    *ageSeconds = last_.is_null() ? -1.0 : std::chrono::duration<double>(now_() - storedAt_).count();
  }
  return last_;
}

LiveTvClient& liveTvClient() {
  static LiveTvClient* client = new LiveTvClient();  // a task may still be running at exit
  return *client;
}

std::string liveTvErrorText(const std::string& code, const std::string& serviceMessage) {
  if (!serviceMessage.empty()) return serviceMessage;
  const std::string host = net::kServiceHost;
  if (code == "E_LIVE_TV_UNAVAILABLE") return "Tavonel Live TV is not available yet.";
  if (code == "E_LIVE_TV_SERVER") return "The Live TV server could not be reached. Try again shortly.";
  if (code == "E_NETWORK") return host + " can't be reached. Check the internet connection.";
  if (code == "E_TIMEOUT") return host + " did not answer in time. Try again.";
  if (code == "E_RATE_LIMIT") return "Too many Live TV requests. Wait a minute and try again.";
  return "Tavonel Live TV request failed.";
}

// With a failed fresh answer, a remembered one 119 s old is used and one 120 s old is not; the age
// of -1 that lastAnswer gives for "none" is refused as well. When neither serves, the result
// carries the fresh answer's code and sentence, with E_NETWORK for a missing code.
net::ServiceResult liveTvChannelResult(const json& fresh, const json& last, double ageSeconds) {
  const json* chosen = nullptr;
  if (jsonIsTrue(fresh, "ok")) chosen = &fresh;
  else if (last.is_object() && ageSeconds >= 0 && ageSeconds < kLiveTvFallbackSeconds) chosen = &last;
  net::ServiceResult r;
  if (!chosen) {
    r.code = jsonStr(fresh, "code");
    if (r.code.empty()) r.code = "E_NETWORK";
    r.message = jsonStr(fresh, "error");
    if (r.message.empty()) r.message = liveTvErrorText(r.code, "");
    return r;
  }
  // Checked on whichever answer was chosen: a fresh one that is ok but has no ingest fails here
  // and does not fall back to the remembered one.
  const auto ingest = chosen->find("ingest");
  if (ingest == chosen->end() || !ingest->is_object()) {
    r.code = "E_LIVE_TV_SERVER";
    r.message = liveTvErrorText(r.code, "");
    return r;
  }
  r.ok = true;
  r.json = *chosen;
  return r;
}

bool isLiveTvDestination(const json& destination) {
  return destination.is_object() && streaming::findPlatformPreset(jsonStr(destination, "platform")).managed;
}

bool hasEnabledLiveTvDestination(const json& destinations) {
  if (!destinations.is_array()) return false;
  for (const json& d : destinations)
    if (isLiveTvDestination(d) && streaming::destinationEnabled(d)) return true;
  return false;
}

// Keeps the order and number of destinations, and fills disabled Live TV entries too. A
// `destinations` that is not an array gives an empty array.
json applyLiveTvAnswer(const json& destinations, const json& answer) {
  const json* ingest = nullptr;
  if (answer.is_object()) {
    const auto it = answer.find("ingest");
    if (it != answer.end() && it->is_object()) ingest = &*it;
  }
  json out = json::array();
  if (!destinations.is_array()) return out;
  for (const json& d : destinations) {
    if (!isLiveTvDestination(d)) {
      out.push_back(d);
      continue;
    }
    json copy = d;
    // Without an ingest both fields are emptied, so the copy can't carry a server or key from an
    // earlier channel answer.
    copy["server"] = ingest ? jsonStr(*ingest, "server") : std::string();
    copy["key"] = ingest ? jsonStr(*ingest, "stream_key") : std::string();
    out.push_back(std::move(copy));
  }
  return out;
}

}  // namespace tavonel::accounts
