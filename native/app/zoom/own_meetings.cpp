// Meetings on the user's own Zoom app: REST v2 calls with the account's access token, and the Meeting
// SDK's signature (an HS256 web token keyed with the app's client secret) for the host's page.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cmath>

#include "app/shell/text.h"
#include "app/zoom/zoom_internal.h"
#include "app/shell/json_read.h"

namespace tavonel::zoom {

using nlohmann::json;

namespace {

bool success(const ZoomReply& r) { return r.status >= 200 && r.status <= 299; }

// Guards the two host-token lookups, because a success status alone doesn't prove that a token
// came back.
bool hasToken(const ZoomReply& r) { return r.body.is_object() && r.body.contains("token"); }

}  // namespace

// Returns a reference into the reply, so a caller working on a temporary reply must copy it in the
// same statement, as createOwnMeeting does. On failure Zoom's own message is added in brackets:
// "Zoom could not create the meeting (Invalid topic)".
const json& ZoomReply::bodyOrFail(const std::string& prefix) const {
  if (status >= 200 && status <= 299) return body;
  const std::string message = jsonStr(body, "message");
  throw Fail(message.empty() ? prefix : prefix + " (" + message + ")");
}

// The common path for account calls: it gets a fresh token, sends, and turns the failures that
// mean the same everywhere into sentences. Other statuses, such as 404, are returned for the
// caller to judge. A null body sends no payload and no Content-Type.
ZoomReply zoomApi(ZoomState& z, const std::string& method, const std::string& path, const json* body) {
  const std::string token = zoomAccessToken(z);
  std::vector<std::pair<std::string, std::string>> headers = {{"Authorization", "Bearer " + token},
                                                              {"Accept", "application/json"}};
  std::string payload;
  if (body) {
    headers.emplace_back("Content-Type", "application/json");
    // Invalid UTF-8, for example in a topic, is replaced here; the default handler would throw a
    // JSON error that the callers' Fail handlers don't catch.
    payload = body->dump(-1, ' ', false, json::error_handler_t::replace);
  }
  const ZoomReply reply = zoomRequest(method, restBase() + path, headers, payload);
  if (reply.status == 0) throw Fail("Zoom could not be reached. Check the internet connection.");
  if (reply.status == 401) throw Fail("Your Zoom account needs to be connected again.");
  if (reply.status == 429) throw Fail("Zoom is limiting requests right now. Try again in a minute.");
  return reply;
}

// Reports Fail through Result instead of throwing. ok is true exactly when Zoom returned a usable
// id, and a joinUrl alone is not enough.
Result createOwnMeeting(ZoomState& z, const std::string& topic) {
  Result r;
  try {
    const json body = {{"settings",
                        {{"approval_type", 2},
                         {"host_video", true},
                         {"join_before_host", false},
                         {"mute_upon_entry", false},
                         {"participant_video", true},
                         {"waiting_room", false}}},
                       {"topic", topic.empty() ? std::string("Tavonel") : cutOnCharacter(topic, 190)},
                       {"type", 3}};
    const json answer = zoomApi(z, "POST", "/users/me/meetings", &body).bodyOrFail("Zoom could not create the meeting");
    if (answer.is_object()) {
      if (const auto id = answer.find("id"); id != answer.end() && !id->is_null()) {
        // The id may come as a number or a string, and both end as plain digits: 85700000001 and
        // "85700000001" give the same meetingId. Calling dump on the string would have kept its
        // quotes.
        r.meetingId = id->is_string() ? id->get<std::string>() : id->dump();
      }
      r.joinUrl = jsonStr(answer, "join_url");
    }
    r.ok = !r.meetingId.empty();
    if (!r.ok) r.error = "Zoom did not return the meeting.";
  } catch (const Fail& f) {
    r = Result{};
    r.error = f.message;
  }
  return r;
}

// Gathers what the host's page needs to start the meeting: the meeting's own details, a host token
// and a signature. All of it is fetched before openMeetingPage is called, so a failure opens no
// page.
Result prepareOwnJoin(ZoomState& z, const std::string& inputKey, const std::string& meetingText) {
  json record;
  try {
    const std::string number = digitsOf(meetingText);
    if (number.empty()) throw Fail("This input has no Zoom meeting.");
    // Read before the first API call, which may refresh the record. Just userIdText is used from
    // it, and a refresh doesn't change that member.
    const json tokens = loadZoomTokens(z);
    const ZoomReply lookup = zoomApi(z, "GET", "/meetings/" + number, nullptr);
    if (lookup.status == 404) throw Fail("This Zoom meeting is not on your connected Zoom account.");
    const json meeting = lookup.bodyOrFail("Zoom could not find the meeting");
    const std::string host = jsonStr(meeting, "host_id");
    const std::string own = tokens.is_object() ? jsonStr(tokens, "userIdText") : "";
    // The check applies just when both ids are known. A missing host_id, or a record without
    // userIdText, lets the join go on.
    if (!host.empty() && !own.empty() && host != own) throw Fail("This Zoom meeting is not on your connected Zoom account.");
    ZoomReply zak = zoomApi(z, "GET", "/users/me/zak", nullptr);
    if (!success(zak) || !hasToken(zak)) {
      // A second route to the same token. Its reply replaces the first one just when it really has
      // a token, so if both fail the message shown comes from the first.
      const ZoomReply second = zoomApi(z, "GET", "/users/me/token?type=zak", nullptr);
      if (success(second) && hasToken(second)) zak = second;
    }
    const json zakBody = zak.bodyOrFail("Zoom did not issue a host token");
    record = {{"sdk_key", loadDevAppConfig(z).clientId},
              {"signature", meetingSdkSignature(z, number, 1)},
              {"zak", jsonStr(zakBody, "token")},
              {"meeting_number", number},
              {"password", jsonStr(meeting, "password")},
              {"join_url", jsonStr(meeting, "join_url")},
              {"user_name", "Tavonel"}};
  } catch (const Fail& f) {
    Result r;
    r.error = f.message;
    return r;
  }
  return openMeetingPage(z, inputKey, record);
}

// Returns the raw 32 bytes of the digest, not hex text, so they may include zero bytes. The caller
// encodes them.
std::string hmacSha256(const std::string& key, const std::string& data) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), mac, &length);
  return std::string(reinterpret_cast<const char*>(mac), length);
}

// Builds header.payload.signature by hand. The texts go through the JSON writer so that quotes in
// them are escaped, while the numbers are written without quotes. It reads the clock and the
// settings on each call, so each join gets its own validity period.
std::string meetingSdkSignature(ZoomState& z, const std::string& meetingNumber, int role) {
  const DevAppConfig config = loadDevAppConfig(z);
  const int64_t now = static_cast<int64_t>(std::floor(zoomClock(z)->wallMs() / 1000.0));
  const std::string key = json(config.clientId).dump(-1, ' ', false, json::error_handler_t::replace);
  const std::string header = R"({"alg":"HS256","typ":"JWT"})";
  // iat lies 30 seconds back to allow for a clock that runs ahead of Zoom's, and the end is 7170
  // seconds on, two hours in all. With now = 1000000, iat is 999970 and both exp and tokenExp are
  // 1007170.
  const std::string payload = "{\"appKey\":" + key + ",\"exp\":" + std::to_string(now + 7170) +
                              ",\"iat\":" + std::to_string(now - 30) + ",\"mn\":" + json(meetingNumber).dump() +
                              ",\"role\":" + std::to_string(role) + ",\"sdkKey\":" + key +
                              ",\"tokenExp\":" + std::to_string(now + 7170) + "}";
  const std::string signingInput = toBase64(header, true) + "." + toBase64(payload, true);
  // The digest covers the encoded text with its dot, exactly as it is sent. Encoding again or
  // changing any character after this point would make the signature fail.
  return signingInput + "." + toBase64(hmacSha256(config.clientSecret, signingInput), true);
}

}  // namespace tavonel::zoom
