#pragma once
// The pieces behind zoom.h, shared by its files and reached by the tests.
//
// ZoomState is one run's Zoom: the client holds it, and each detached job and the page server's
// request handler hold it too for as long as they run, so a job that outlives its client ends on its
// own copy. Every piece takes the state it uses.
//
// Test aids (set on a client, zoom.h): the address opener, the clock, the page server's port and the
// wait between the service connect job's status polls.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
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

namespace tavonel::platform {
class HttpServer;
}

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

struct ZoomState : std::enable_shared_from_this<ZoomState> {
  // The page server's port: TAVONEL_ZOOM_PAGE_PORT (tests that run beside the program), else 47621.
  ZoomState(std::filesystem::path dataFolder, std::filesystem::path programFolder);
  ~ZoomState();
  ZoomState(const ZoomState&) = delete;
  ZoomState& operator=(const ZoomState&) = delete;

  const std::filesystem::path dataFolder, programFolder;

  // Under zoomLock: the event queue, the page server, the meeting page tickets and status channels,
  // and the own-app sign-in exchange.
  std::mutex zoomLock;
  std::condition_variable signInChanged;
  std::vector<ZoomEvent> events;
  std::map<std::string, MeetingTicket> meetingTickets;
  std::map<std::string, std::string> statusChannels;
  SignInExchange signIn;
  std::unique_ptr<platform::HttpServer> server;
  // The client has gone (set under zoomLock): the page server does not start again, waits end, no
  // sign-in address is opened and no new status check starts.
  std::atomic<bool> closed{false};

  // Token refresh and save: one at a time, so two refreshes never spend the same refresh token.
  std::mutex tokenLock;

  // The maker's web service: the account token, handed over by the frame (empty: none).
  std::mutex clientLock;
  std::string accountToken;
  // Service-mode status, under serviceStatusLock.
  std::mutex serviceStatusLock;
  ZoomStatus serviceStatus;
  bool statusCheckRunning = false;
  bool haveStatusCheck = false;
  sys::Instant lastStatusCheck;

  // Test aids.
  std::mutex aidLock;
  std::shared_ptr<const sys::Clock> clock;  // under aidLock; null: the real clock
  AddressOpener opener;                     // under aidLock; empty: xdg-open
  std::atomic<int> pagePort;
  std::atomic<int> pollMs{3000};
};

// The clock of tickets, token expiry and signatures.
std::shared_ptr<const sys::Clock> zoomClock(ZoomState& z);
void openAddress(ZoomState& z, const std::string& address);
void queueEvent(ZoomState& z, ZoomEvent event);  // takes zoomLock
// The client's end: the page server stops and waiting sign-ins give up.
void closeZoom(ZoomState& z);

// --- the front, on any thread ---
ZoomStatus zoomStatus(ZoomState& z);
Result createZoomMeeting(ZoomState& z, const std::string& topic);
Result prepareZoomMeetingPage(ZoomState& z, const std::string& key, const std::string& meetingText);
void refreshZoomStatus(ZoomState& z);

// --- the page server ---
std::string pageServerOrigin(const ZoomState& z);
// Empty when the server runs, else the sentence why not.
std::string startZoomPageServer(ZoomState& z);
web::Response servePageRequest(ZoomState& z, const web::Request& request);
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
std::filesystem::path findInAncestors(const ZoomState& z, const std::string& relative);
std::filesystem::path meetingSdkFolder(const ZoomState& z);
std::string meetingSdkBundle(const ZoomState& z);
// The SDK file a decoded rest of "/zoom/sdk/" names, inside the SDK folder; empty when refused.
std::filesystem::path sdkFileFor(const std::filesystem::path& sdkFolder, const std::string& rest);

// --- tickets and the sign-in callback ---
Result openMeetingPage(ZoomState& z, const std::string& key, const nlohmann::json& joinRecord);
web::Response redeemTicket(ZoomState& z, const std::string& query);
web::Response takeStatusReport(ZoomState& z, const std::string& body);
web::Response signInCallback(ZoomState& z, const std::string& query);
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
DevAppConfig loadDevAppConfig(const ZoomState& z);
std::string oauthBase();  // TAVONEL_BASE_ZOOM_OAUTH, else Zoom's
std::string restBase();   // TAVONEL_BASE_ZOOM_API, else Zoom's REST v2
ZoomReply zoomRequest(const std::string& method, const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                      const std::string& body);
std::string percentEncode(const std::string& text);
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& pairs);
std::string toBase64(const std::string& bytes, bool urlForm);
std::string randomUrlToken(size_t byteCount);
std::string oauthRedirectUri(const ZoomState& z);
void runOwnAppSignIn(ZoomState& z);
void finishSignIn(ZoomState& z, bool ok, const std::string& text);
nlohmann::json requestZoomToken(const ZoomState& z, const std::vector<std::pair<std::string, std::string>>& pairs);
nlohmann::json loadZoomTokens(const ZoomState& z);
void saveZoomTokens(const ZoomState& z, const nlohmann::json& record);
std::filesystem::path zoomTokenPath(const ZoomState& z);
std::string zoomAccessToken(ZoomState& z);
void disconnectOwnApp(ZoomState& z);
ZoomStatus ownAppStatus(ZoomState& z);

// --- own app: meetings ---
ZoomReply zoomApi(ZoomState& z, const std::string& method, const std::string& path, const nlohmann::json* body);
Result createOwnMeeting(ZoomState& z, const std::string& topic);
Result prepareOwnJoin(ZoomState& z, const std::string& inputKey, const std::string& meetingText);
std::string meetingSdkSignature(ZoomState& z, const std::string& meetingNumber, int role);
std::string hmacSha256(const std::string& key, const std::string& data);

// --- the maker's web service ---
void runServiceConnect(ZoomState& z);
void runServiceStatusCheck(ZoomState& z);
Result createServiceMeeting(ZoomState& z, const std::string& topic);
Result prepareServiceMeetingPage(ZoomState& z, const std::string& key, const std::string& meetingText);
std::string deleteServiceMeeting(ZoomState& z, const std::string& digits);  // the event's message; empty when deleted
void disconnectService(ZoomState& z);
bool startServiceConnect(ZoomState& z);  // false while a connect job runs
ZoomStatus serviceZoomStatus(ZoomState& z);
void setServiceToken(ZoomState& z, const std::string& token);
void resetServiceStatusForTests(ZoomState& z);  // the record as at start, once no check runs
bool serviceStatusCheckRunning(ZoomState& z);

}  // namespace tavonel::zoom
