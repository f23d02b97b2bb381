#pragma once
// The pieces behind zoom.h, shared by its files and reached by the tests.
//
// Module state (one per process, under zoomLock): the two folders, the event queue, the page server,
// the meeting page tickets and status channels, and the own-app sign-in exchange.
//
// Test aids:
//   TAVONEL_ZOOM_PAGE_PORT  the page server's port instead of 47621 (tests that run beside the program)
//   setAddressOpener (fn)   what opens a sign-in address (default: xdg-open from an argument vector)
//   setZoomClock (clock)    the clock of tickets, token expiry and signatures (default: the real one)
//   setServicePollMs (ms)   the wait between the service connect job's status polls (default 3000)
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/zoom/zoom.h"
#include "sys/clock.h"

namespace tavonel::web {
struct Request;
struct Response;
}  // namespace tavonel::web

namespace tavonel::zoom {

// A failure the user is to see, as one sentence.
struct Fail : std::exception {
  explicit Fail(std::string m) : message(std::move(m)) {}
  const char* what() const noexcept override { return message.c_str(); }
  std::string message;
};

struct MeetingTicket {
  std::string key;
  nlohmann::json joinRecord;
  sys::Instant issuedAt;
};

struct SignInExchange {
  std::string expectedState, authCode, resultText, lastError;
  bool callbackArrived = false, finished = false, succeeded = false, signingIn = false;
};

struct Module {
  std::mutex zoomLock;
  std::condition_variable signInChanged;
  std::filesystem::path dataFolder, programFolder;
  std::vector<ZoomEvent> events;
  std::map<std::string, MeetingTicket> meetingTickets;
  std::map<std::string, std::string> statusChannels;
  SignInExchange signIn;
  // Token refresh and save: one at a time, so two refreshes never spend the same refresh token.
  std::mutex tokenLock;
};
Module& module();

const sys::Clock& zoomClock();
void setZoomClock(const sys::Clock* clock);  // null: the real clock
using AddressOpener = std::function<void(const std::string& address)>;
void setAddressOpener(AddressOpener opener);  // empty: xdg-open
void openAddress(const std::string& address);
void setServicePollMs(int ms);
void queueEvent(ZoomEvent event);  // takes zoomLock

// --- the page server ---
int pageServerPort();
std::string pageServerOrigin();
std::string startZoomPageServer();
web::Response servePageRequest(const web::Request& request);
// An answer of the page server: the fixed lines with "nosniff", then `extraLines` (whole "\r\n" lines).
web::Response pageAnswer(int status, const std::string& type, std::string body, const std::string& extraLines = "");
std::string pageContentType(const std::string& path);
std::string isolationHeaders();
std::string contentSecurityPolicy();
std::string queryValue(const std::string& query, const std::string& key);
std::string urlDecode(const std::string& text);
// `relative` below the program folder or one of its first 7 ancestors, nearest first; a match counts
// only when it and the folders it was found through belong to this user or root and no one else may
// write them.
std::filesystem::path findInAncestors(const std::string& relative);
std::filesystem::path meetingSdkFolder();
std::string meetingSdkBundle();
// The SDK file a decoded rest of "/zoom/sdk/" names, inside the SDK folder; empty when refused.
std::filesystem::path sdkFileFor(const std::filesystem::path& sdkFolder, const std::string& rest);
std::string readWholeFile(const std::filesystem::path& path, uint64_t limit, bool* ok = nullptr);

// --- tickets and the sign-in callback ---
Result openMeetingPage(const std::string& key, const nlohmann::json& joinRecord);
web::Response redeemTicket(const std::string& query);
web::Response takeStatusReport(const std::string& body);
web::Response signInCallback(const std::string& query);
std::string signInResultPage(bool good, const std::string& text);
std::string htmlEscape(const std::string& text);

// --- own app: configuration, requests, sign-in, tokens ---
struct DevAppConfig {
  std::string clientId, clientSecret;
};
struct ZoomReply {
  uint32_t status = 0;
  nlohmann::json body;
  const nlohmann::json& bodyOrFail(const std::string& prefix) const;
};
DevAppConfig loadDevAppConfig();
std::string oauthBase();  // TAVONEL_BASE_ZOOM_OAUTH, else Zoom's
std::string restBase();   // TAVONEL_BASE_ZOOM_API, else Zoom's REST v2
ZoomReply zoomRequest(const std::string& method, const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                      const std::string& body);
std::string percentEncode(const std::string& text);
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& pairs);
std::string toBase64(const std::string& bytes, bool urlForm);
std::string randomUrlToken(size_t byteCount);
std::string oauthRedirectUri();
void runOwnAppSignIn();
void finishSignIn(bool ok, const std::string& text);
nlohmann::json requestZoomToken(const std::vector<std::pair<std::string, std::string>>& pairs);
nlohmann::json loadZoomTokens();
void saveZoomTokens(const nlohmann::json& record);
std::filesystem::path zoomTokenPath();
std::string zoomAccessToken();
void disconnectOwnApp();
ZoomStatus ownAppStatus();

// --- own app: meetings ---
ZoomReply zoomApi(const std::string& method, const std::string& path, const nlohmann::json* body);
Result createOwnMeeting(const std::string& topic);
Result prepareOwnJoin(const std::string& inputKey, const std::string& meetingText);
std::string meetingSdkSignature(const std::string& meetingNumber, int role);
std::string hmacSha256(const std::string& key, const std::string& data);

// --- the maker's web service ---
void runServiceConnect();
void runServiceStatusCheck();
Result createServiceMeeting(const std::string& topic);
Result prepareServiceMeetingPage(const std::string& key, const std::string& meetingText);
std::string deleteServiceMeeting(const std::string& digits);  // the event's message; empty when deleted
void disconnectService();
bool startServiceConnect();  // false while a connect job runs
ZoomStatus serviceZoomStatus();
// The account token of the maker's web service, handed over by the frame (empty: none).
void setServiceToken(const std::string& token);
void resetServiceStatusForTests();  // the record as at start, once no check runs
bool serviceStatusCheckRunning();

}  // namespace tavonel::zoom
