/*
 * Gets the stream address of a new Facebook live video for Go Live, and lists an account's Pages
 * for the editor. prepareFacebookLive takes the account's token from the shared cache, trades it
 * for the Page's own token when a Page is the target, creates the live video and has
 * splitStreamUrl divide the returned address. `entry` is filled only on success; otherwise
 * `reason` holds the sentence to show.
 */
#include "app/services/accounts/connections.h"
#include "app/services/accounts/live_tv.h"
#include "app/services/accounts/platforms.h"
#include "app/net/json_http.h"
#include "app/shell/helpers.h"
#include "app/shell/log.h"
#include "app/shell/text.h"

namespace tavonel::accounts {

using json = nlohmann::json;

namespace {

constexpr size_t kFacebookTitleBytes = 254;

// Every Graph request carries its token in the query: the address is never logged or shown, and a
// failure is told only by its status and Facebook's own sentence.
net::HttpJsonResult graph(const char* method, const std::string& path, const json& body) {
  return net::httpJson(method, facebookBase() + path, body, "", "application/json");
}

}  // namespace

// Takes any JSON: without an `error` object the code stays 0 and the message empty, so a bare 500
// ends as "(HTTP 500)". The order matters: a 401 reads as an expired sign-in whatever code came
// with it.
std::string facebookErrorText(uint32_t status, const json& answer) {
  json err = json::object();
  if (answer.is_object())
    if (const auto e = answer.find("error"); e != answer.end() && e->is_object()) err = *e;
  int64_t code = 0;
  if (const auto c = err.find("code"); c != err.end() && c->is_number_integer()) code = c->get<int64_t>();
  if (code == 190 || status == 401) return "The Facebook sign-in has expired. Sign in again in Settings → Destinations.";
  // These are codes from the answer's `error` object, not HTTP statuses: an HTTP 400 carrying code
  // 200 ends here.
  if (code == 10 || (code >= 200 && code <= 299))
    return "Facebook did not allow going live there. Sign in again and allow Tavonel to post live video, or choose a "
           "Page you manage.";
  if (code == 4 || code == 17 || code == 32) return "Facebook is limiting requests right now. Try again in a few minutes.";
  const std::string message = net::jsonText(err, "message");
  if (!message.empty()) return "Facebook refused the live video: " + message;
  return "Facebook refused the live video (HTTP " + std::to_string(status) + ").";
}

bool splitStreamUrl(const json& answer, std::string* server, std::string* key) {
  std::string url = net::trimBlanks(net::jsonText(answer, "secure_stream_url"));
  if (url.empty()) url = net::trimBlanks(net::jsonText(answer, "stream_url"));
  // The lower-case copy serves only the scheme test; server and key are cut from `url`, because a
  // key's letter case must survive.
  const std::string lower = lowerAscii(url);
  if (!startsWith(lower, "rtmp://") && !startsWith(lower, "rtmps://")) return false;
  const size_t s = url.rfind('/');
  const size_t p = url.find("://");
  if (s == std::string::npos || s < p + 3 || s + 1 >= url.size()) return false;
  if (server) *server = url.substr(0, s);
  if (key) *key = url.substr(s + 1);
  return true;
}

// An empty title or description is left out of the body instead of being sent as an empty string.
json facebookLiveVideoBody(const std::string& title, const std::string& description) {
  json body{{"status", "LIVE_NOW"}};
  // The cut is by bytes but never inside a character, so the body stays valid UTF-8.
  if (!title.empty()) body["title"] = cutOnCharacter(title, kFacebookTitleBytes);
  if (!description.empty()) body["description"] = description;
  return body;
}

bool prepareFacebookLive(const json& destination, int64_t account, const net::ServiceApiClient& service,
                         PreparedDestination& entry, std::string& reason) {
  const std::string accountToken = platformAccessToken(service, account, reason).accessToken;
  if (accountToken.empty()) return false;
  std::string target = net::jsonText(destination, "fbTarget");
  if (target.empty()) target = "me";
  // The profile is published to with the account's token, a Page with the token that Facebook
  // lists for that Page.
  std::string publishing = accountToken;
  if (target != "me") {
    const net::HttpJsonResult pages =
        graph("GET", "/me/accounts?fields=id,name,access_token&limit=100&access_token=" + percentEncode(accountToken),
              nullptr);
    // Emptied first, so a Page that is not found can't fall back to the account's token; empty is
    // also what the test below takes as failure.
    publishing.clear();
    if (pages.httpStatus == 401) forgetPlatformToken(account);
    if (pages.httpStatus == 200 && pages.parsed.is_object())
      if (const auto data = pages.parsed.find("data"); data != pages.parsed.end() && data->is_array())
        for (const json& p : *data)
          if (net::jsonText(p, "id") == target) publishing = net::jsonText(p, "access_token");
    // With status 200 the Page was absent or came without a token; status 0 means no HTTP answer
    // arrived, so the transport's error is told instead.
    if (publishing.empty()) {
      if (pages.httpStatus == 200)
        reason = "This Facebook account no longer manages the chosen Page. Pick where to go live again in Settings → "
                 "Destinations.";
      else if (pages.httpStatus == 0)
        reason = "Facebook could not be reached (" + pages.transportError + ").";
      else
        reason = facebookErrorText(pages.httpStatus, pages.parsed);
      return false;
    }
  }
  // A title of blanks alone becomes empty here, and facebookLiveVideoBody then omits it.
  const std::string title = net::trimBlanks(net::jsonText(destination, "fbTitle"));
  const std::string description = net::jsonText(destination, "fbDescription");
  // This request creates something: each success leaves another live video on Facebook, so it
  // comes last, once target and token are settled.
  const net::HttpJsonResult live = graph(
      "POST", "/" + percentEncode(target) + "/live_videos?access_token=" + percentEncode(publishing),
      facebookLiveVideoBody(title, description));
  // The cache holds the account's token, not the Page's; dropping it makes the next attempt start
  // from a newly issued one.
  if (live.httpStatus == 401) forgetPlatformToken(account);
  std::string server, key;
  // A 200 alone is not enough: without an address that splits into server and key, the preparation
  // fails and `entry` stays as it was.
  if (live.httpStatus == 200 && splitStreamUrl(live.parsed, &server, &key)) {
    entry.ingestServer = server;
    entry.ingestKey = key;
    logInfo("[facebook] live video " + net::jsonText(live.parsed, "id") + " on " +
            (target == "me" ? "the profile" : "a Page") + " starts with the stream");
    return true;
  }
  reason = live.httpStatus == 0 ? "Facebook could not be reached (" + live.transportError + ")."
                                : facebookErrorText(live.httpStatus, live.parsed);
  return false;
}

// Asks for ids and names only, so no Page token reaches the editor's list; prepareFacebookLive
// fetches that token itself. A 200 without a `data` array gives ok with an empty list.
json listFacebookPages(int64_t account, const net::ServiceApiClient& service) {
  std::string error;
  const std::string token = platformAccessToken(service, account, error).accessToken;
  if (token.empty()) return json{{"ok", false}, {"error", error}};
  const net::HttpJsonResult a =
      graph("GET", "/me/accounts?fields=id,name&limit=100&access_token=" + percentEncode(token), nullptr);
  if (a.httpStatus == 200) {
    json pages = json::array();
    if (a.parsed.is_object())
      if (const auto data = a.parsed.find("data"); data != a.parsed.end() && data->is_array())
        for (const json& p : *data) pages.push_back({{"id", net::jsonText(p, "id")}, {"name", net::jsonText(p, "name")}});
    return json{{"ok", true}, {"pages", pages}};
  }
  if (a.httpStatus == 0) return json{{"ok", false}, {"error", "Facebook could not be reached."}};
  return json{{"ok", false}, {"error", facebookErrorText(a.httpStatus, a.parsed)}};
}

}  // namespace tavonel::accounts
